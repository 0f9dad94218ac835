#include "SettingsStore.h"

#include "AppSettings.h"
#include "TarvikConfig.h"
#include "os/DataProtection.h"
#include "os/PrivateFolder.h"

#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProxyPasswordKey = QStringLiteral("proxyPassword");

// The file holds the proxy host and user name: owner-only, like the key file and the
// database. QSettings rewrites it keeping the mode it finds, so a writer makes it 0600 before
// the first write, and a file left by an older version is narrowed.
void keepStoreFilePrivate(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    // The organisation's folder is the client's own; QSettings would make it 0777 less the
    // umask. A reader narrows one left by an older version, but makes none.
    const QString folder = QFileInfo(path).absolutePath();
    if (create || QFileInfo::exists(folder))
        PrivateFolder::make(folder, 1);
    if (create && !QFileInfo::exists(path)) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    ::chmod(name.constData(), 0600);
}

// Native format, user scope, named after the application object's organisation and name.
std::unique_ptr<QSettings> openStore(bool forWriting = false)
{
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral(TARVIK_ORGANIZATION_NAME),
                                             QStringLiteral(TARVIK_APPLICATION_NAME));
    if (store->status() != QSettings::NoError)
        return nullptr;
    keepStoreFilePrivate(store->fileName(), forWriting);
    return store;
}

// Reads the keys of one group that the store holds, in table order.
class GroupReader
{
public:
    explicit GroupReader(QSettings &store) : m_store(store) { }
    // Converted with the field's type; a value that does not convert gives false, 0 or "".
    template<typename T> void read(const char *key, T &field)
    {
        if (m_store.contains(QLatin1String(key)))
            field = m_store.value(QLatin1String(key)).value<T>();
    }
    // Absent or empty keeps the default.
    void readNonEmpty(const char *key, QString &field)
    {
        const QString value = m_store.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            field = value;
    }

private:
    QSettings &m_store;
};

// Clear text written by earlier versions is taken as it is and rewritten protected at once,
// so the clear form does not stay on disk until the user happens to save proxy settings.
QString loadProxyPassword(QSettings &store)
{
    const QString stored = store.value(kProxyPasswordKey).toString();
    if (stored.isEmpty())
        return stored;
    if (DataProtection::isProtected(stored)) {
        QByteArray clear;
        if (!DataProtection::unprotect(stored, &clear))
            return QString();
        return QString::fromUtf8(clear);
    }
    const QString protectedForm = DataProtection::protect(stored.toUtf8());
    if (!protectedForm.isEmpty())
        store.setValue(kProxyPasswordKey, protectedForm);
    return stored;
}

template<typename Fn> void withGroup(QSettings &store, const char *group, Fn readKeys)
{
    store.beginGroup(QLatin1String(group));
    if (!store.childKeys().isEmpty()) {
        GroupReader reader(store);
        readKeys(reader);
    }
    store.endGroup();
}

} // namespace

void SettingsStore::writeValue(QSettings &store, const QString &key, const QVariant &value)
{
    const QVariant stored = storedForm(key, value);
    // A password that could not be protected keeps what the store holds.
    if (stored.toString().isEmpty() && !value.toString().isEmpty())
        return;
    store.setValue(key, stored);
}

void SettingsStore::load(AppSettings &s)
{
    const auto store = openStore();
    if (!store)
        return;

    withGroup(*store, "GeneralSettings", [&](GroupReader &r) {
        r.read("isAutoRun", s.isAutoRun);
        r.read("isSysNotice", s.isSysNotice);
        r.read("isSysNoticeVoice", s.isSysNoticeVoice);
        r.read("isMultiTab", s.isMultiTab);
        r.read("isBowserMultiTab", s.isBowserMultiTab);
        r.read("isCompatibility", s.isCompatibility);
        r.read("isQuitWhenClose", s.isQuitWhenClose);
        r.read("isShowMenuBar", s.isShowMenuBar);
    });
    withGroup(*store, "NetworkProxySettings", [&](GroupReader &r) {
        r.read("proxyMode", s.proxyMode);
        r.read("proxyType", s.proxyType);
        r.read("proxyPort", s.proxyPort);
        r.read("proxyHost", s.proxyHost);
        r.read("proxyUsername", s.proxyUsername);
        if (store->contains(kProxyPasswordKey))
            s.proxyPassword = loadProxyPassword(*store);
    });
    withGroup(*store, "DownloadSettings", [&](GroupReader &r) { r.read("downloadPath", s.downloadPath); });
    withGroup(*store, "ShortCutSettings", [&](GroupReader &r) {
        r.read("openSoftware", s.openSoftware);
        r.read("quickSearch", s.quickSearch);
        r.read("enableOpenSoftware", s.enableOpenSoftware);
        r.read("enableQuickSearch", s.enableQuickSearch);
    });
    withGroup(*store, "SoftwareUpdateSettings", [&](GroupReader &r) {
        r.read("updateMode", s.updateMode);
        r.read("manifestBody", s.manifestBody);
        r.read("manifestETag", s.manifestETag);
        r.read("manifestLastModified", s.manifestLastModified);
        // A number that does not read stays unmade, and is made anew.
        bool ok = false;
        const double rolloutNumber = store->value(QStringLiteral("rolloutNumber")).toDouble(&ok);
        if (ok && rolloutNumber >= 0 && rolloutNumber < 1)
            s.rolloutNumber = rolloutNumber;
    });
    withGroup(*store, "FontSettings", [&](GroupReader &r) {
        r.read("font", s.font);
        r.read("fontSize", s.fontSize);
    });
    withGroup(*store, "OtherSettings", [&](GroupReader &r) {
        r.read("allowSavePassword", s.allowSavePassword);
        r.readNonEmpty("defaultMainPage", s.defaultMainPage);
        if (store->contains(QStringLiteral("currentLang")))
            r.read("currentLang", s.currentLang);
        else
            store->setValue(QStringLiteral("currentLang"), s.currentLang);
        r.readNonEmpty("clearCacheVersion", s.clearCacheVersion);
        r.read("toldHiddenToTray", s.toldHiddenToTray);
    });
}

QVariant SettingsStore::storedForm(const QString &key, const QVariant &value)
{
    if (key != kProxyPasswordKey || value.toString().isEmpty())
        return value;
    // Never fall back to the clear text: an unprotectable password is not stored at all.
    return DataProtection::protect(value.toString().toUtf8());
}

void SettingsStore::saveGroup(const QString &group, const QMap<QString, QVariant> &values)
{
    const auto store = openStore(true);
    if (!store)
        return;
    store->beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) // QMap iterates in key order
        writeValue(*store, it.key(), it.value());
    store->endGroup();
}

void SettingsStore::save(const QString &key, const QString &group, const QVariant &value)
{
    const auto store = openStore(true);
    if (!store)
        return;
    store->beginGroup(group);
    writeValue(*store, key, value);
    store->endGroup();
}

void SettingsStore::remove(const QString &key, const QString &group)
{
    const auto store = openStore(true);
    if (!store)
        return;
    store->beginGroup(group);
    store->remove(key);
    store->endGroup();
}
