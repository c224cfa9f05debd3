#pragma once

// The update library's C interface, as far as the application uses it. A Windows build may link the
// vendor's library in place of our implementation (updatelayer.cpp and the classes behind it); on
// the platforms we build here our own implementation checks the appcast feed and only ever points
// the user to the download, it never installs anything.
//
// All functions are called from the GUI thread. Strings are copied; the caller keeps ownership.

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// The application's identity, shown in the dialogs and compared against the feed's versions.
void win_sparkle_set_app_details(const wchar_t *company_name, const wchar_t *app_name,
                                 const wchar_t *app_version);

// The feed to read, as a URL in the local 8-bit encoding.
void win_sparkle_set_appcast_url(const char *url);

// 1: check in the background when the interval has passed since the last check; 0: only on request.
void win_sparkle_set_automatic_check_for_updates(int state);

// Seconds between background checks.
void win_sparkle_set_update_check_interval(unsigned int interval);

// The public key (PEM text) that signs the update packages. Returns 1 when the text holds a
// public-key PEM block, 0 otherwise; the text is kept either way.
int win_sparkle_set_dsa_pub_pem(const char *dsa_pub_pem);

// Starts the layer with the values given so far; schedules a background check when one is due.
void win_sparkle_init(void);

// Checks the feed now and shows the answer in one dialog: up to date, a newer version, or why the
// check failed.
void win_sparkle_check_update_with_ui(void);

// Stops any check in progress and closes the layer's dialog; the values given are kept.
void win_sparkle_cleanup(void);

#ifdef __cplusplus
}
#endif
