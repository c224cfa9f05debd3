/*
 * Implements the C entry points on a process-wide UpdateLayerState: setters store values and
 * re-arm an existing agent's timer where the schedule depends on them, while init and the
 * interactive check create the agent lazily through agent(). Cleanup deletes the agent, which
 * cancels any check, but keeps the stored values for a later init.
 */
#include "updatelayer.h"

#include "updateagent.h"
#include "updatelayerstate.h"

#include <QCoreApplication>

namespace {

QString fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The agent needs the application's event loop; without an application object the layer only
// keeps its values.
UpdateAgent *agent()
{
    if (UpdateAgent *existing = UpdateAgent::current())
        return existing;
    if (!QCoreApplication::instance())
        return nullptr;
    // No parent: the agent lives until win_sparkle_cleanup deletes it, and its constructor
    // registers it as current().
    return new UpdateAgent(updateLayerState());
}

void reschedule()
{
    // Before any agent exists the setters only store; init schedules from the stored values later.
    if (UpdateAgent *existing = UpdateAgent::current())
        existing->scheduleBackgroundCheck();
}

} // namespace

UpdateLayerState &updateLayerState()
{
    static UpdateLayerState state;
    return state;
}

extern "C" {

void win_sparkle_set_app_details(const wchar_t *company_name, const wchar_t *app_name,
                                 const wchar_t *app_version)
{
    UpdateLayerState &state = updateLayerState();
    state.companyName = fromWide(company_name);
    state.appName = fromWide(app_name);
    state.appVersion = fromWide(app_version);
}

void win_sparkle_set_appcast_url(const char *url)
{
    updateLayerState().appcastUrl = QByteArray(url);
}

void win_sparkle_set_automatic_check_for_updates(int state)
{
    updateLayerState().automaticCheck = state != 0;
    reschedule();
}

void win_sparkle_set_update_check_interval(unsigned int interval)
{
    updateLayerState().checkInterval = interval;
    reschedule();
}

int win_sparkle_set_dsa_pub_pem(const char *dsa_pub_pem)
{
    const QByteArray pem(dsa_pub_pem);
    updateLayerState().dsaPubPem = pem;
    // Only checks that both PEM markers appear somewhere in the text; the key itself is not
    // parsed.
    return pem.contains("-----BEGIN PUBLIC KEY-----") && pem.contains("-----END PUBLIC KEY-----") ? 1 : 0;
}

void win_sparkle_init(void)
{
    updateLayerState().initialised = true;
    if (UpdateAgent *a = agent())
        a->scheduleBackgroundCheck();
}

void win_sparkle_check_update_with_ui(void)
{
    if (UpdateAgent *a = agent())
        a->checkInteractively();
}

void win_sparkle_cleanup(void)
{
    updateLayerState().initialised = false;
    delete UpdateAgent::current();
}

} // extern "C"
