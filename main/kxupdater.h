#pragma once

// The application updater as the main window sees it: one interactive check on request;
// automatic checks are the implementation's own business.
class KXUpdater {
public:
    virtual ~KXUpdater() = default;
    virtual void checkForUpdates() = 0;
};
