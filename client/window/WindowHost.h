#pragma once

#include "core/SettingsWriter.h"
#include "notify/NoticePolicy.h"

class DataBase;
class JsChannel;
class NotifyManager;

// What the main window uses of the application object that creates it and outlives it: the
// shared stores, the notice manager, the settings writer and the check timer. A window on
// its own (tests) has none.
class WindowHost : public SettingsWriter
{
public:
    // The saved-login store, opened on the first call.
    virtual DataBase *loginStore() const = 0;
    virtual NotifyManager *notifyManager() const = 0;
    virtual void setNoticePolicy(JsChannel *jsChannel, const NoticePolicy &policy) = 0;
    // Restarts the version-check timer with a new interval.
    virtual void setCheckInterval(int seconds) = 0;
};
