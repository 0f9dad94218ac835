/*
 * Lets the user edit the application's settings in a dialog. fillFromSettings() copies AppSettings
 * into the form once; clicks on the setting check boxes are then gathered in m_pendingChanges,
 * while the other fields are read when apply() runs. apply() puts what differs into the live
 * settings, passes it on to the proxy, autostart and hotkey code, and has the writer save the
 * changed groups. Clearing browsing data or site permissions acts at once, outside this path.
 * Closing without applying drops the unapplied edits.
 */
#include "SysSettingWindow.h"
#include "ui_SysSettingWindow.h"

#include "GlobalHotkeys.h"
#include "SitePermissionList.h"
#include "core/AppSettings.h"
#include "core/NetworkProxySetup.h"
#include "core/ProxyLogin.h"
#include "core/SettingsWriter.h"
#include "os/AutoStart.h"
#include "permissions/SitePermissions.h"
#include "update/UpdateBoxes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace {

// The values serve both as button ids in m_proxyGroup and as AppSettings::proxyMode, so
// checkedId() can be stored without conversion.
enum ProxyMode { NoProxy = 0, BrowserProxy = 1, ManualProxy = 2 };

// Has to equal the code of the isAutoRun row in kCheckBoxSettings; apply() uses it to spot the one
// box that also changes the autostart entry.
const int kAutoRunCode = 100;
// This row is hidden, not removed, so that the rows after it keep the same index as their pages in
// stackedSelect.
const int kFontRow = 6;
const QSize kListItemSize(140, 22);

const char kGeneralGroup[] = "GeneralSettings";
const char kProxyGroup[] = "NetworkProxySettings";
const char kDownloadGroup[] = "DownloadSettings";
const char kShortCutGroup[] = "ShortCutSettings";
const char kUpdateGroup[] = "SoftwareUpdateSettings";
const char kOtherGroup[] = "OtherSettings";
// The order in which Apply writes the groups.
const char *const kGroupOrder[]
        = {kGeneralGroup, kProxyGroup, kDownloadGroup, kShortCutGroup, kUpdateGroup, kOtherGroup};

// The check boxes that edit a setting, by their code.
struct CheckBoxSetting
{
    // Key of the box in m_pendingChanges. It must be unique in the table: settingOfCode() returns
    // the first match, and two boxes with one code would share a pending entry.
    int code;
    // Object name in the form. It has to match an existing QCheckBox, as fillFromSettings() uses
    // the box it finds directly.
    const char *box;
    bool AppSettings::*field;
    const char *key;
    const char *group;
};

// Filling, click tracking and saving all walk this table, so a new plain check box needs a row
// here, its field and its box in the form.
const CheckBoxSetting kCheckBoxSettings[] = {
        {100, "chkAutoRun", &AppSettings::isAutoRun, "isAutoRun", kGeneralGroup},
        {101, "chkEnableNotice", &AppSettings::isSysNotice, "isSysNotice", kGeneralGroup},
        {102, "chkEnableNoticeVoice", &AppSettings::isSysNoticeVoice, "isSysNoticeVoice", kGeneralGroup},
        {103, "chkEnableMutiTab", &AppSettings::isMultiTab, "isMultiTab", kGeneralGroup},
        {104, "chkEnableBrowserAndMultiTab", &AppSettings::isBowserMultiTab, "isBowserMultiTab", kGeneralGroup},
        {105, "chkEnableCompatible", &AppSettings::isCompatibility, "isCompatibility", kGeneralGroup},
        {106, "chkExitOnClose", &AppSettings::isQuitWhenClose, "isQuitWhenClose", kGeneralGroup},
        {501, "chkOpenSoftWare", &AppSettings::enableOpenSoftware, "enableOpenSoftware", kShortCutGroup},
        {503, "chkQuickSearch", &AppSettings::enableQuickSearch, "enableQuickSearch", kShortCutGroup},
        {800, "chkAllowSavePw", &AppSettings::allowSavePassword, "allowSavePassword", kOtherGroup},
};

const CheckBoxSetting *settingOfCode(int code)
{
    for (const CheckBoxSetting &setting : kCheckBoxSettings)
        if (setting.code == code)
            return &setting;
    // apply() does not test for null: the codes it looks up were put in the map from this same
    // table.
    return nullptr;
}

// The hotkey text for a key press in the capture box: empty to clear the box, nothing to
// leave it as it is. Modifiers come first in the order Ctrl, Shift, Alt.
std::optional<QString> hotkeyText(const QKeyEvent &event)
{
    // Keeps just these four flags; others, such as the keypad flag, must not count as a held
    // modifier.
    const Qt::KeyboardModifiers held
            = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // With a modifier held, a key without text (the modifier itself, a function key) empties it.
    if (held && event.text().isEmpty())
        return QString();
    // For Ctrl+Shift+K the key part is "K" and the prefix grows to "Ctrl+" and then "Ctrl+Shift+",
    // giving "Ctrl+Shift+K". F5 alone has no text but no modifier either, so it gets this far and
    // gives "F5"; Ctrl+F5 has already returned empty above.
    const QString key = QKeySequence(event.key()).toString(QKeySequence::PortableText);
    if (key.isEmpty())
        return std::nullopt;

    QString prefix;
    if (held & Qt::ControlModifier)
        prefix += QKeySequence(Qt::CTRL).toString(QKeySequence::PortableText);
    if (held & Qt::ShiftModifier)
        prefix += QKeySequence(Qt::SHIFT).toString(QKeySequence::PortableText);
    if (held & Qt::AltModifier)
        prefix += QKeySequence(Qt::ALT).toString(QKeySequence::PortableText);
    return prefix + key;
}

// Collects the changed keys of each group and writes them in the groups' fixed order.
class GroupChanges
{
public:
    void add(const char *group, const char *key, const QVariant &value)
    {
        // A key added twice keeps the later value.
        m_groups[QLatin1String(group)].insert(QLatin1String(key), value);
    }
    bool has(const char *group) const { return m_groups.contains(QLatin1String(group)); }
    void save(SettingsWriter *writer) const
    {
        // Without a writer the changes still stand in the live settings, but are not stored.
        if (!writer)
            return;
        // Walks the fixed list because the map would give the groups in alphabetical order. A
        // group missing from kGroupOrder would be collected and never written.
        for (const char *group : kGroupOrder) {
            const QMap<QString, QVariant> values = m_groups.value(QLatin1String(group));
            if (!values.isEmpty())
                writer->saveSettingsGroup(QLatin1String(group), values);
        }
    }

private:
    QMap<QString, QMap<QString, QVariant>> m_groups;
};

// Sets field to value and records the change when they differ.
template<typename T>
void takeWhenChanged(GroupChanges &changes, const char *group, const char *key, T &field, const T &value)
{
    // An equal value adds nothing, so has() stays false for an untouched group. apply() relies on
    // that to leave the proxy and the hotkeys alone when nothing in their groups changed.
    if (field == value)
        return;
    field = value;
    changes.add(group, key, value);
}

} // namespace

SysSettingWindow::SysSettingWindow(SettingsWriter *writer, BrowsingDataClearer clearBrowsingData, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SysSettingWindow>()), m_writer(writer),
      m_clearBrowsingData(std::move(clearBrowsingData))
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(720, 460);
    m_ui->labelVersion->setText(tarvikVersion());

    for (int row = 0; row < m_ui->listSetting->count(); ++row)
        m_ui->listSetting->item(row)->setSizeHint(kListItemSize);
    // The row signal is not connected yet, so the page and the heading are set by hand below.
    m_ui->listSetting->setCurrentRow(0);
    m_ui->listSetting->setRowHidden(kFontRow, true);
    m_ui->pageFont->hide();
    m_ui->stackedSelect->setCurrentIndex(0);
    // The heading names the page shown, as the list does.
    m_ui->labelTop->setText(m_ui->listSetting->item(0)->text());

    m_proxyGroup = new QButtonGroup(this);
    m_proxyGroup->setExclusive(true);
    m_proxyGroup->addButton(m_ui->radioNoUseProxy, NoProxy);
    m_proxyGroup->addButton(m_ui->radioUseBrowserSetting, BrowserProxy);
    m_proxyGroup->addButton(m_ui->radioManualConfig, ManualProxy);

    connect(m_ui->listSetting, &QListWidget::currentRowChanged, this, &SysSettingWindow::handlelistRowChanged);
    // buttonClicked comes from the user's clicks, not from setChecked(), which is why
    // fillFromSettings() sets the field state and the note itself.
    connect(m_proxyGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &SysSettingWindow::onNetworkProxyChecked);
    connect(m_ui->btnApply, &QPushButton::clicked, this, &SysSettingWindow::onButtonClicked);
    connect(m_ui->btnConfirm, &QPushButton::clicked, this, &SysSettingWindow::onButtonClicked);
    connect(m_ui->btnChooseDownloadDir, &QPushButton::released, this, &SysSettingWindow::chooseDownloadFolder);
    connect(m_ui->btnClearBrowserData, &QPushButton::released, this, &SysSettingWindow::clearBrowsingData);
    // With nothing chosen the button would clear nothing: it waits for a choice.
    const auto updateClearButton = [this] {
        m_ui->btnClearBrowserData->setEnabled(m_ui->chkCookieSiteData->isChecked()
                                              || m_ui->chkBrowsingHistory->isChecked()
                                              || m_ui->chkCacheFile->isChecked());
    };
    for (QCheckBox *choice : {m_ui->chkCookieSiteData, m_ui->chkBrowsingHistory, m_ui->chkCacheFile})
        connect(choice, &QCheckBox::toggled, this, updateClearButton);
    updateClearButton();
    connect(m_ui->btnClearSitePermissions, &QPushButton::clicked, this, &SysSettingWindow::clearSitePermissions);
    // What is kept, site by site, below the buttons that clear it all.
    auto *permissionsHeading = new QLabel(tr("已保存的网站权限"), m_ui->pagePrivacy);
    QFont bold = permissionsHeading->font();
    bold.setBold(true);
    permissionsHeading->setFont(bold);
    m_sitePermissions = new SitePermissionList(m_ui->pagePrivacy);
    // Index of the layout's last item, which is to stay last. With 5 items it is 4: the heading
    // goes in at 4, the list at 5, and the old last item moves to 6.
    const int beforeSpacer = m_ui->layoutPrivacy->count() - 1;
    m_ui->layoutPrivacy->insertWidget(beforeSpacer, permissionsHeading);
    m_ui->layoutPrivacy->insertWidget(beforeSpacer + 1, m_sitePermissions);
    m_ui->lineEditOpenSoftKey->installEventFilter(this);
    connect(m_ui->comboxProxyType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SysSettingWindow::showSocksLoginNote);
    connect(m_ui->lineEditProxyUserName, &QLineEdit::textChanged, this, &SysSettingWindow::showSocksLoginNote);
    connect(m_proxyGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &SysSettingWindow::showSocksLoginNote);

    // Goes first because fillFromSettings() returns early without settings; the manual proxy
    // fields then stay disabled.
    setProxyFieldsEnabled(false);
    fillFromSettings();
}

SysSettingWindow::~SysSettingWindow()
{
    // The window can go while the capture box still has the focus. This lifts the suspension in
    // that case and does nothing if there is none.
    if (m_hotkeys)
        m_hotkeys->setSuspended(false);
}

// Until this is called, apply() registers no hotkeys and the capture box suspends none.
void SysSettingWindow::setHotkeys(GlobalHotkeys *hotkeys) { m_hotkeys = hotkeys; }

void SysSettingWindow::fillFromSettings()
{
    const AppSettings *s = appSettings();
    if (!s)
        return;
    for (const CheckBoxSetting &setting : kCheckBoxSettings) {
        auto *box = findChild<QCheckBox *>(QLatin1String(setting.box));
        box->setChecked(s->*setting.field);
        // Connected to clicked, which setChecked() does not emit, so filling the form records no
        // change. Run this method once per window: with a second connection each click would enter
        // its change and remove it again.
        connect(box, &QCheckBox::clicked, this, &SysSettingWindow::onCheckBoxClicked);
    }

    // A stored mode that is none of the three ids has no button and changes no radio.
    if (QAbstractButton *proxyRadio = m_proxyGroup->button(s->proxyMode))
        proxyRadio->setChecked(true);
    // The manual values are shown in every mode (greyed out unless manual), so that choosing
    // "手动配置" again and applying keeps them.
    m_ui->comboxProxyType->setCurrentIndex(s->proxyType);
    m_ui->lineEditProxyHost->setText(s->proxyHost);
    m_ui->lineEditProxyPort->setText(QString::number(s->proxyPort));
    m_ui->lineEditProxyUserName->setText(s->proxyUsername);
    m_ui->lineEditProxyPasswd->setText(s->proxyPassword);
    setProxyFieldsEnabled(m_proxyGroup->checkedId() == ManualProxy);
    // Needed although the user name's signal has already called it: by now mode, type and name are
    // all in place.
    showSocksLoginNote();

    m_ui->lineEditDownloadDir->setText(s->downloadPath);
    m_ui->lineEditOpenSoftKey->setText(s->openSoftware);
    m_ui->lineEditQuickSearchKey->setText(s->quickSearch);

    QRadioButton *const updateRadios[] = {m_ui->radioNoCheckUpdate, m_ui->radioNoticeUpdate, m_ui->radioAutoDownUpdate};
    // The array index is the stored mode, and apply() maps the radios back to the same 0, 1 and 2.
    // Any other value leaves the radios as the form has them.
    if (s->updateMode >= 0 && s->updateMode <= 2)
        updateRadios[s->updateMode]->setChecked(true);
    m_ui->comboxLanguages->setCurrentIndex(s->currentLang);
    m_pendingChanges.clear();
}

// Connected by its name: setupUi() links on_<object>_<signal> slots, so renaming the slot or the
// button would cut it off.
void SysSettingWindow::on_btnCancel_clicked() { close(); }

// Escape arrives here. Going through close() makes it end in closeEvent() like the other ways of
// leaving the window.
void SysSettingWindow::reject() { close(); }

void SysSettingWindow::handlelistRowChanged(int nRow)
{
    if (QListWidgetItem *row = m_ui->listSetting->item(nRow))
        m_ui->labelTop->setText(row->text());
    // The list row is used as the page index, so both must be kept in the same order.
    m_ui->stackedSelect->setCurrentIndex(nRow);
}

void SysSettingWindow::onNetworkProxyChecked(QAbstractButton *button)
{
    setProxyFieldsEnabled(button && button->objectName() == m_ui->radioManualConfig->objectName());
}

void SysSettingWindow::showSocksLoginNote()
{
    // Reads the form rather than the settings, so the note follows edits that are not applied yet.
    m_ui->labelSocksLoginNote->setVisible(NetworkProxySetup::engineMissesLogin(
            m_proxyGroup->checkedId(), m_ui->comboxProxyType->currentIndex(), m_ui->lineEditProxyUserName->text()));
}

void SysSettingWindow::setProxyFieldsEnabled(bool enabled)
{
    m_ui->comboxProxyType->setEnabled(enabled);
    m_ui->lineEditProxyHost->setEnabled(enabled);
    m_ui->lineEditProxyPort->setEnabled(enabled);
    m_ui->lineEditProxyUserName->setEnabled(enabled);
    m_ui->lineEditProxyPasswd->setEnabled(enabled);
}

void SysSettingWindow::onCheckBoxClicked(bool bChecked)
{
    // The box is recognised by its sender's object name; a call without a sender gives an empty
    // name and matches no row.
    const QString box = sender() ? sender()->objectName() : QString();
    for (const CheckBoxSetting &setting : kCheckBoxSettings) {
        if (box != QLatin1String(setting.box))
            continue;
        // A second click undoes the first: the map holds exactly the boxes that differ.
        if (m_pendingChanges.contains(setting.code))
            m_pendingChanges.remove(setting.code);
        else
            m_pendingChanges.insert(setting.code, bChecked);
        return;
    }
}

void SysSettingWindow::onButtonClicked()
{
    QObject *button = sender();
    if (button != m_ui->btnApply && button != m_ui->btnConfirm)
        return;
    // A hotkey that did not take keeps the window open for another combination.
    if (apply() && button == m_ui->btnConfirm)
        close();
}

bool SysSettingWindow::apply()
{
    // Returns false only when a hotkey could not be registered. Without settings there is nothing
    // to apply, and true lets the confirm button close the window.
    AppSettings *s = appSettings();
    if (!s)
        return true;
    GroupChanges changes;

    for (auto it = m_pendingChanges.cbegin(); it != m_pendingChanges.cend(); ++it) { // ascending codes
        const CheckBoxSetting *setting = settingOfCode(it.key());
        s->*setting->field = it.value();
        changes.add(setting->group, setting->key, it.value());
        if (setting->code == kAutoRunCode)
            AutoStart::setEnabled(it.value(), QCoreApplication::applicationFilePath());
    }

    takeWhenChanged(changes, kProxyGroup, "proxyMode", s->proxyMode, m_proxyGroup->checkedId());
    // In the other modes the manual values are not read, so edits made in those fields before
    // switching away leave the stored ones untouched.
    if (m_proxyGroup->checkedId() == ManualProxy) {
        takeWhenChanged(changes, kProxyGroup, "proxyType", s->proxyType, m_ui->comboxProxyType->currentIndex());
        takeWhenChanged(changes, kProxyGroup, "proxyHost", s->proxyHost, m_ui->lineEditProxyHost->text().trimmed());
        bool isNumber = false;
        const int port = m_ui->lineEditProxyPort->text().trimmed().toInt(&isNumber, 10);
        // Text that is no whole number, including an empty field, is stored as 0: " 8080 " gives
        // 8080, "80a" gives 0.
        takeWhenChanged(changes, kProxyGroup, "proxyPort", s->proxyPort, isNumber ? port : 0);
        takeWhenChanged(changes, kProxyGroup, "proxyUsername", s->proxyUsername,
                        m_ui->lineEditProxyUserName->text().trimmed());
        // The store keeps it only in protected form.
        takeWhenChanged(changes, kProxyGroup, "proxyPassword", s->proxyPassword,
                        m_ui->lineEditProxyPasswd->text().trimmed());
    }
    // Placed after the proxy values above, because apply() is handed the settings object and has
    // to find them all in it.
    if (changes.has(kProxyGroup)) {
        NetworkProxySetup::apply(*s);
        ProxyLogin::confirmStoredLogin(this);
    }

    takeWhenChanged(changes, kDownloadGroup, "downloadPath", s->downloadPath, m_ui->lineEditDownloadDir->text());
    takeWhenChanged(changes, kShortCutGroup, "openSoftware", s->openSoftware, m_ui->lineEditOpenSoftKey->text());
    takeWhenChanged(changes, kShortCutGroup, "quickSearch", s->quickSearch, m_ui->lineEditQuickSearchKey->text());

    // Whatever is neither of the first two counts as 2, also when no radio is checked.
    const int updateMode = m_ui->radioNoCheckUpdate->isChecked() ? 0 : m_ui->radioNoticeUpdate->isChecked() ? 1 : 2;
    takeWhenChanged(changes, kUpdateGroup, "updateMode", s->updateMode, updateMode);
    takeWhenChanged(changes, kOtherGroup, "currentLang", s->currentLang, m_ui->comboxLanguages->currentIndex());

    // Saved before the hotkeys are tried, so a combination that fails to register is kept in the
    // settings. Pressing confirm again without changing it finds no difference in the shortcut
    // group, returns true and closes the window.
    changes.save(m_writer);
    // The boxes now agree with the settings. If the map kept its entries, the next click on such a
    // box would remove the old entry instead of recording the new state.
    m_pendingChanges.clear();

    if (!changes.has(kShortCutGroup) || !m_hotkeys)
        return true;
    const QList<GlobalHotkeys::Failure> failures = m_hotkeys->apply(*s);
    if (failures.isEmpty())
        return true;
    // Brings up the shortcut page before the message, so the user sees the field it is about; the
    // row signal switches page and heading.
    m_ui->listSetting->setCurrentRow(m_ui->stackedSelect->indexOf(m_ui->pageShortcutKey));
    UpdateBoxes::tell(this, QMessageBox::Warning, tr("全局热键提醒"), GlobalHotkeys::failureText(failures));
    return false;
}

bool SysSettingWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A combination that is a global hotkey now would be taken by that hotkey before the
    // capture sees it; the hotkeys rest while the capture box has the focus.
    if (watched == m_ui->lineEditOpenSoftKey && m_hotkeys
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_hotkeys->setSuspended(event->type() == QEvent::FocusIn);
    // The read-only line edit would take navigation and copy keys itself; the capture sees
    // every key but the focus chain's Tab.
    if (watched == m_ui->lineEditOpenSoftKey && event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Tab and Shift+Tab, which arrives as Backtab, go on moving the focus, or the keyboard
        // could not leave the box. With Ctrl or Alt held they go to the capture like other keys.
        const bool focusKey = (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
                              && !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (!focusKey) {
            keyPressEvent(keyEvent);
            // Stops the event here, so the line edit does not act on the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SysSettingWindow::keyPressEvent(QKeyEvent *event)
{
    // While the capture box has the focus, Escape and Enter are taken as hotkeys; elsewhere they
    // keep their usual effect in a dialog.
    if (!m_ui->lineEditOpenSoftKey->hasFocus()) {
        QDialog::keyPressEvent(event);
        return;
    }
    captureHotkey(*event);
}

void SysSettingWindow::captureHotkey(const QKeyEvent &event)
{
    // Tests whether there is a result, not whether it is empty: an empty string clears the box, no
    // result leaves its text.
    if (const std::optional<QString> text = hotkeyText(event))
        m_ui->lineEditOpenSoftKey->setText(*text);
}

void SysSettingWindow::chooseDownloadFolder()
{
    const QString chosen = QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
            this, tr("选择文件夹"), m_ui->lineEditDownloadDir->text(), QFileDialog::ShowDirsOnly));
    // Cancelling the folder dialog gives an empty string and keeps the old path. The choice only
    // fills the field; apply() stores it.
    if (!chosen.isEmpty() && chosen != m_ui->lineEditDownloadDir->text())
        m_ui->lineEditDownloadDir->setText(chosen);
}

void SysSettingWindow::clearBrowsingData()
{
    const bool cookies = m_ui->chkCookieSiteData->isChecked();
    const bool history = m_ui->chkBrowsingHistory->isChecked();
    const bool cache = m_ui->chkCacheFile->isChecked();
    if (!m_clearBrowsingData || (!cookies && !history && !cache))
        return;
    // The cookies hold the service's login: clearing them signs the user out.
    const QString question = cookies ? tr("清除 Cookie 及网站数据后将退出当前登录。确定清除所选的浏览数据吗？")
                                     : tr("确定清除所选的浏览数据吗？");
    // No is the preselected answer, so a hasty Enter clears nothing.
    if (!UpdateBoxes::ask(this, tr("清除浏览数据"), question, QMessageBox::No))
        return;
    // Success is announced only when the callback returns true; otherwise no box is shown from
    // here.
    if (m_clearBrowsingData(cookies, history, cache))
        UpdateBoxes::tell(this, QMessageBox::Information, tr("清除浏览数据"), tr("清除成功！"));
}

void SysSettingWindow::clearSitePermissions()
{
    QMessageBox confirm(QMessageBox::Question, tr("清除网站权限"),
                        tr("清除后，网站再次使用麦克风、摄像头或屏幕共享时会重新询问。确定清除吗？"),
                        QMessageBox::NoButton, this);
    QPushButton *clear = confirm.addButton(tr("清除"), QMessageBox::AcceptRole);
    QPushButton *cancel = confirm.addButton(tr("取消"), QMessageBox::RejectRole);
    confirm.setDefaultButton(cancel);
    confirm.setEscapeButton(cancel);
    confirm.exec();
    // Compares the button itself, so leaving the box by Escape, which counts as cancel, also ends
    // here.
    if (confirm.clickedButton() != clear)
        return;
    const bool cleared = SitePermissions::clearAll();
    // Reloaded whatever the result and before the message, so the list already shows what is left.
    m_sitePermissions->reload();
    if (cleared)
        QMessageBox::information(this, tr("清除网站权限"), tr("网站权限已清除。"), QMessageBox::Ok);
    else
        QMessageBox::warning(this, tr("清除网站权限"), tr("无法删除网站权限文件：%1").arg(SitePermissions::filePath()),
                             QMessageBox::Ok);
}

void SysSettingWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The window must be created with new and not be used after closing, as it is deleted once
    // control returns to the event loop. QDialog::closeEvent() is not called, because it calls
    // reject(), which here leads back to close().
    deleteLater();
}
