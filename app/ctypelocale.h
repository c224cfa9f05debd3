#pragma once

// Makes the C library's character-type locale a UTF-8 one: the system's own when it is UTF-8,
// otherwise "C.UTF-8". hidapi converts device strings with mbstowcs, so under a non-UTF-8
// LC_CTYPE (LANG unset, as under services and CI runners) non-ASCII names come back empty.
// Call after the application object exists (it sets the locale from the environment) and
// before anything enumerates devices. Returns whether the locale now uses UTF-8.
bool ensureUtf8CharacterLocale();

// Whether a codeset name as nl_langinfo(CODESET) reports it means UTF-8 ("UTF-8", "utf8", ...).
bool isUtf8Codeset(const char *codeset);
