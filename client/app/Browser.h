#pragma once

#include "notify/NoticeKind.h"
#include "window/WindowHost.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <optional>

class MainWindow;
struct NotifyData;

// The client's application-level object: owns the preference record, the saved-login store
// and the notification manager, and creates the main window, which it serves as its host. The
// version checks keep their own schedule (the window's Updater).
class Browser : public QObject, public WindowHost
{
    Q_OBJECT
public:
    Browser();
    ~Browser() override;

    MainWindow *createWindow(int mode, bool show);
    QList<MainWindow *> windows() const { return m_windows; }

    // The saved-login store, opened on the first call.
    DataBase *database() const;
    DataBase *loginStore() const override { return database(); }
    NotifyManager *notifyManager() const override { return m_notifyManager; }

    void loadSettings();
    void saveSettingsGroup(const QString &group, const QMap<QString, QVariant> &values) override;
    void saveSetting(const QString &key, const QString &group, const QVariant &value) override;

    void setNoticePolicy(JsChannel *jsChannel, const NoticePolicy &policy) override;
    std::optional<NoticeKind> choosePopupKind(int busicType, const QString &format) const;
    void addNotice(const NotifyData &data);

    // The page's unread count; the window's tray icon shows it.
    void setBadgeNumber(int number) override { m_badgeNumber = number; }
    int badgeNumber() const { return m_badgeNumber; }

    // The saved-login folder for a given engine cache path ("" = beside the executable).
    static QString loginStoreFolder(const QString &cachePath);

private:
    QList<MainWindow *> m_windows;
    mutable DataBase *m_database = nullptr;
    NotifyManager *m_notifyManager = nullptr;
    int m_badgeNumber = 0;
};

// The one main window, published by start-up right after it is created.
MainWindow *mainWindow();
void setMainWindow(MainWindow *window);
