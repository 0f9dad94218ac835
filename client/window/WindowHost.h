#pragma once

#include "core/SettingsWriter.h"
#include "notify/NoticePolicy.h"

class DataBase;
class JsChannel;
class NotifyManager;

// What the main window uses of the application object that creates it and outlives it: the
// shared stores, the notice manager and the settings writer. A window on
// its own (tests) has none.
class WindowHost : public SettingsWriter
{
public:
    // The saved-login store, opened on the first call.
    virtual DataBase *loginStore() const = 0;
    virtual NotifyManager *notifyManager() const = 0;
    virtual void setNoticePolicy(JsChannel *jsChannel, const NoticePolicy &policy) = 0;
    // The page's unread count.
    virtual void setBadgeNumber(int number) = 0;
};
