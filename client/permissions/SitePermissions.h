#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// What a page asks to use, as the permission rules see it.
enum class PageFeature { Notifications, Microphone, Camera, MicrophoneAndCamera, Screen, ScreenWithAudio, Other };

// The rules for what a page may use, and the answers the user gave to questions about it.
//
// The service's origins may show notifications without a question; for the microphone and the
// camera they are asked once per origin and device, and the answer is kept in a file of its own
// beside the settings. Sharing the screen is asked at every share and never kept. Every other
// origin, and every other feature, is refused without a question.
namespace SitePermissions {

enum class Decision { Grant, Deny, Ask };

Decision decide(const QUrl &origin, PageFeature feature);

// Keeps the user's answer for every device that feature names. Nothing for a feature that is
// never asked about.
void remember(const QUrl &origin, PageFeature feature, bool granted);

// True for what is asked at every request and never kept (the screen).
bool isAskedEveryTime(PageFeature feature);

// One kept answer: origin, "microphone" or "camera", and whether it allows.
struct StoredAnswer
{
    QUrl origin;
    QString device;
    bool allowed = false;
};
// Every kept answer, by origin as the file holds them.
QList<StoredAnswer> storedAnswers();
// Forgets one answer; the next request for device asks again. False when the file stays unchanged.
bool forget(const QUrl &origin, const QString &device);

// Forgets every answer; the next request asks again. False when the file stays.
bool clearAll();

// The question for a feature that decide() asks about, e.g. "127.0.0.1:8765 想要使用你的麦克风".
QString question(const QUrl &origin, PageFeature feature);

// "~/.config/BREVANTA/Tarvik-permissions.ini", beside the settings file.
QString filePath();

// "microphone", "screen-with-audio", ... for log lines.
const char *featureName(PageFeature feature);

} // namespace SitePermissions
