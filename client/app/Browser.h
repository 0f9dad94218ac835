#pragma once

#include "session/SessionHost.h"

#include <QMap>
#include <QObject>
#include <QVariant>

class MainWindow;

// The client's application-level object: owns the preference record, the saved-login store
// and the notification manager, and creates the main window, which it serves as its host. The
// version checks keep their own schedule (the page session's Updater).
class Browser : public QObject, public SessionHost
{
    Q_OBJECT
public:
    Browser();
    ~Browser() override;

    MainWindow *createWindow(int mode, bool show);

    // The saved-login store, opened on the first call.
    DataBase *database() const;
    DataBase *loginStore() const override { return database(); }
    NotifyManager *notifyManager() const override { return m_notifyManager; }

    void loadSettings();
    void saveSettingsGroup(const QString &group, const QMap<QString, QVariant> &values) override;
    void saveSetting(const QString &key, const QString &group, const QVariant &value) override;

    // The saved-login folder for a given engine cache path ("" = beside the executable).
    static QString loginStoreFolder(const QString &cachePath);

private:
    mutable DataBase *m_database = nullptr;
    NotifyManager *m_notifyManager = nullptr;
};

// The one main window, published by start-up right after it is created.
MainWindow *mainWindow();
void setMainWindow(MainWindow *window);
