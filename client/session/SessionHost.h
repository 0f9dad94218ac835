#pragma once

#include "core/SettingsWriter.h"

class DataBase;
class NotifyManager;

// What the page session uses of the application object that outlives it: the shared stores,
// the notice manager and the settings writer. A window on its own (tests)
// has none.
class SessionHost : public SettingsWriter
{
public:
    // The saved-login store, opened on the first call.
    virtual DataBase *loginStore() const = 0;
    virtual NotifyManager *notifyManager() const = 0;
};
