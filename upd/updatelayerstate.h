#pragma once

#include <QByteArray>
#include <QString>

class UpdateUi;

// What the update layer has been told through its C interface, plus the few knobs that only our
// implementation has. One instance per process, used on the GUI thread only.
struct UpdateLayerState {
    // Given through the C interface; kept across win_sparkle_cleanup.
    QString companyName;
    QString appName;
    QString appVersion;
    QByteArray appcastUrl; // local 8-bit encoding, as given
    bool automaticCheck = false;
    unsigned int checkInterval = 86400; // seconds
    QByteArray dsaPubPem;
    bool initialised = false; // between win_sparkle_init and win_sparkle_cleanup

    // Our implementation's own; tests shorten them.
    int timeoutMs = 20000;          // the whole feed download, redirects included
    qint64 sizeLimit = 1024 * 1024; // bytes of feed body
    int backgroundDelayMs = 5000;   // after win_sparkle_init, so that start-up is not slowed
    UpdateUi *ui = nullptr;         // not owned; null: the layer's own dialogs
};

UpdateLayerState &updateLayerState();
