/*
 * Answers permission requests from fixed rules first and from a private INI file second. decide()
 * reads the file, remember() writes it, and storedAnswers(), forget() and clearAll() let the kept
 * answers be listed and withdrawn. The file has one group per origin with one key per device, and
 * a missing key means the user has not answered. Each call opens the file anew, so no state is
 * held in memory between calls.
 */
#include "SitePermissions.h"

#include "TarvikConfig.h"
#include "core/ServiceOrigins.h"
#include "os/PrivateFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kAllow[] = "allow";
const char kDeny[] = "deny";

// The devices behind a feature; an answer is kept for each, so "microphone and camera"
// and a later "microphone" share what the user said about the microphone.
QStringList devicesOf(PageFeature feature)
{
    switch (feature) {
    case PageFeature::Microphone:
        return {QStringLiteral("microphone")};
    case PageFeature::Camera:
        return {QStringLiteral("camera")};
    case PageFeature::MicrophoneAndCamera:
        return {QStringLiteral("microphone"), QStringLiteral("camera")};
    case PageFeature::Screen:
    case PageFeature::ScreenWithAudio: // asked at every share, never kept
    case PageFeature::Notifications:
    case PageFeature::Other:
        break;
    }
    // Empty means there is nothing to keep: remember() then writes nothing, and decide() refuses
    // unless an earlier rule has settled the feature.
    return {};
}

// scheme://host[:port], the same text for every spelling of one origin.
QString originText(const QUrl &origin)
{
    QString text = origin.scheme().toLower() + QLatin1String("://") + origin.host().toLower();
    if (origin.port() != -1)
        text += QLatin1Char(':') + QString::number(origin.port());
    return text;
}

// One group per origin; the origin is percent-encoded, as "/" would make groups of it.
QString groupOf(const QUrl &origin) { return QString::fromLatin1(QUrl::toPercentEncoding(originText(origin))); }

std::unique_ptr<QSettings> openFile()
{
    auto file = std::make_unique<QSettings>(SitePermissions::filePath(), QSettings::IniFormat);
    file->setIniCodec("UTF-8");
    return file;
}

// The file says which sites may use the microphone and camera: owner-only, like the
// settings. QSettings keeps the mode it finds, so the file is made 0600 before it is written.
void makePrivateFile(const QString &path)
{
    PrivateFolder::make(QFileInfo(path).absolutePath(), 1);
    const QByteArray name = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its answers. The mode given here applies only to a
    // newly created file, so the chmod below covers one that was already there.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(name.constData(), 0600);
}

} // namespace

namespace SitePermissions {

QString filePath()
{
    // Beside the settings file, whatever folder QSettings picks for it.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral(TARVIK_ORGANIZATION_NAME),
                             QStringLiteral(TARVIK_APPLICATION_NAME));
    // These settings are opened only to learn their path; nothing is read from or written to them
    // here.
    const QFileInfo settingsFile(settings.fileName());
    return settingsFile.absolutePath() + QLatin1Char('/') + QStringLiteral(TARVIK_APPLICATION_NAME)
           + QLatin1String("-permissions.ini");
}

Decision decide(const QUrl &origin, PageFeature feature)
{
    // Comes before every other rule, so a foreign origin gets neither notifications nor a
    // question, and an answer still in the file for an origin that is no longer the service's has
    // no effect.
    if (!ServiceOrigins::contains(origin))
        return Decision::Deny;
    if (feature == PageFeature::Notifications)
        return Decision::Grant;
    // Must precede the device check: the screen has no devices and would be refused there instead
    // of asked about.
    if (isAskedEveryTime(feature))
        return Decision::Ask;
    const QStringList devices = devicesOf(feature);
    if (devices.isEmpty())
        return Decision::Deny;
    // No file means no answers yet.
    if (!QFileInfo::exists(filePath()))
        return Decision::Ask;
    const auto file = openFile();
    file->beginGroup(groupOf(origin));
    // One denial settles the request, and a grant needs an allow for each device. For "microphone
    // and camera", allow plus deny gives Deny, allow plus no entry gives Ask, and allow twice
    // gives Grant.
    bool allAllowed = true;
    for (const QString &device : devices) {
        const QString answer = file->value(device).toString();
        if (answer == QLatin1String(kDeny))
            return Decision::Deny;
        if (answer != QLatin1String(kAllow))
            allAllowed = false;
    }
    return allAllowed ? Decision::Grant : Decision::Ask;
}

void remember(const QUrl &origin, PageFeature feature, bool granted)
{
    const QStringList devices = devicesOf(feature);
    if (devices.isEmpty() || !ServiceOrigins::contains(origin))
        return;
    // Has to run before the first write, or QSettings would create the file with its default mode.
    makePrivateFile(filePath());
    const auto file = openFile();
    // One answer goes to each device named. Refusing "microphone and camera" therefore stores deny
    // for both, replacing an earlier allow for the microphone alone.
    file->beginGroup(groupOf(origin));
    for (const QString &device : devices)
        file->setValue(device, QLatin1String(granted ? kAllow : kDeny));
    file->endGroup();
    file->sync();
}

bool isAskedEveryTime(PageFeature feature)
{
    return feature == PageFeature::Screen || feature == PageFeature::ScreenWithAudio;
}

QList<StoredAnswer> storedAnswers()
{
    QList<StoredAnswer> answers;
    if (!QFileInfo::exists(filePath()))
        return answers;
    const auto file = openFile();
    for (const QString &group : file->childGroups()) {
        // Undoes the percent-encoding of groupOf(), so the origin can be passed back to forget()
        // and finds the same group.
        const QUrl origin(QUrl::fromPercentEncoding(group.toLatin1()));
        file->beginGroup(group);
        for (const QString &device : {QStringLiteral("microphone"), QStringLiteral("camera")}) {
            const QString answer = file->value(device).toString();
            // Any other text is skipped, just as decide() treats it as unanswered.
            if (answer == QLatin1String(kAllow) || answer == QLatin1String(kDeny))
                answers.append({origin, device, answer == QLatin1String(kAllow)});
        }
        // Without this the next beginGroup() would nest inside the current group and find no
        // values.
        file->endGroup();
    }
    return answers;
}

bool forget(const QUrl &origin, const QString &device)
{
    // With no file the answer is already gone, which counts as success.
    if (!QFileInfo::exists(filePath()))
        return true;
    const auto file = openFile();
    file->beginGroup(groupOf(origin));
    // Removes only this device's key. With the camera forgotten, an allowed microphone is still
    // granted alone, while a request for both asks again.
    file->remove(device);
    file->endGroup();
    // Writes now, so that status() below reflects a failed write; before the sync the removal
    // exists only in memory.
    file->sync();
    return file->status() == QSettings::NoError;
}

bool clearAll()
{
    const QString path = filePath();
    // remove() also returns false when there was no file, so the second test turns that case into
    // success.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

QString question(const QUrl &origin, PageFeature feature)
{
    // The scheme is left out of the text, though answers are kept per scheme: http and https on
    // one host read alike but are stored apart.
    QString site = origin.host();
    if (origin.port() != -1)
        site += QLatin1Char(':') + QString::number(origin.port());
    switch (feature) {
    case PageFeature::Microphone:
        return QCoreApplication::translate("SitePermissions", "%1 想要使用你的麦克风").arg(site);
    case PageFeature::Camera:
        return QCoreApplication::translate("SitePermissions", "%1 想要使用你的摄像头").arg(site);
    case PageFeature::MicrophoneAndCamera:
        return QCoreApplication::translate("SitePermissions", "%1 想要使用你的麦克风和摄像头").arg(site);
    case PageFeature::Screen:
        return QCoreApplication::translate("SitePermissions", "%1 想要共享你的屏幕（将共享整个屏幕）").arg(site);
    case PageFeature::ScreenWithAudio:
        return QCoreApplication::translate("SitePermissions", "%1 想要共享你的屏幕和系统声音（将共享整个屏幕）")
                .arg(site);
    case PageFeature::Notifications:
    case PageFeature::Other:
        break;
    }
    // Reached for features decide() never asks about; the bare site stands in for a question.
    return site;
}

// Returns string literals, which the caller must not free. They stay untranslated so that log
// lines read the same in every language.
const char *featureName(PageFeature feature)
{
    switch (feature) {
    case PageFeature::Notifications:
        return "notifications";
    case PageFeature::Microphone:
        return "microphone";
    case PageFeature::Camera:
        return "camera";
    case PageFeature::MicrophoneAndCamera:
        return "microphone-and-camera";
    case PageFeature::Screen:
        return "screen";
    case PageFeature::ScreenWithAudio:
        return "screen-with-audio";
    case PageFeature::Other:
        break;
    }
    return "other";
}

} // namespace SitePermissions
