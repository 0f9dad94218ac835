#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <functional>

#include <memory>

class GlobalHotkeys;
class SettingsWriter;
class SitePermissionList;
class QAbstractButton;
class QButtonGroup;
class QKeyEvent;

namespace Ui {
class SysSettingWindow;
}

// The settings dialog: shows the preferences of AppSettings on seven pages and writes what
// the user changed on Apply or Confirm; closing it discards the rest. Choosing the download
// folder, clearing browsing data and capturing the hotkey act on the form at once.
class SysSettingWindow : public QDialog
{
    Q_OBJECT
public:
    // Clears what the boxes ask for (cookies, history, cache); false when nothing was cleared.
    using BrowsingDataClearer = std::function<bool(bool cookies, bool history, bool cache)>;

    // Changes are written through writer (none: nothing is written).
    SysSettingWindow(SettingsWriter *writer, BrowsingDataClearer clearBrowsingData, QWidget *parent = nullptr);
    ~SysSettingWindow() override;

    // Applied hotkey changes are registered with hotkeys at once (none: only stored).
    void setHotkeys(GlobalHotkeys *hotkeys);

    // Escape and the window manager close the window the same way as Cancel does.
    void reject() override;

public slots:
    void on_btnCancel_clicked();
    void handlelistRowChanged(int nRow);
    void onNetworkProxyChecked(QAbstractButton *button);
    void onCheckBoxClicked(bool bChecked = false);
    void onButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillFromSettings();
    void setProxyFieldsEnabled(bool enabled);
    void showSocksLoginNote();
    void captureHotkey(const QKeyEvent &event);
    void chooseDownloadFolder();
    void clearBrowsingData();
    void clearSitePermissions();
    // False when a changed hotkey could not be registered (the user has been told).
    bool apply();

    std::unique_ptr<Ui::SysSettingWindow> m_ui;
    SettingsWriter *m_writer;
    BrowsingDataClearer m_clearBrowsingData;
    QPointer<GlobalHotkeys> m_hotkeys;
    QButtonGroup *m_proxyGroup = nullptr;
    SitePermissionList *m_sitePermissions = nullptr;
    // Check-box code -> new state, for the boxes that differ from AppSettings.
    QMap<int, bool> m_pendingChanges;
};
