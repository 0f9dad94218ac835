#pragma once

#include <QString>

class QUrl;

// What a page asks to use, as the permission rules see it.
enum class PageFeature { Notifications, Microphone, Camera, MicrophoneAndCamera, Screen, ScreenWithAudio, Other };

// The rules for what a page may use, and the answers the user gave to questions about it.
//
// The service's origins may show notifications without a question; for the microphone, the
// camera and the screen they are asked once per origin and device, and the answer is kept in a
// file of its own beside the settings. Every other origin, and every other feature, is refused
// without a question.
namespace SitePermissions {

enum class Decision { Grant, Deny, Ask };

Decision decide(const QUrl &origin, PageFeature feature);

// Keeps the user's answer for every device that feature names. Nothing for a feature that is
// never asked about.
void remember(const QUrl &origin, PageFeature feature, bool granted);

// Forgets every answer; the next request asks again. False when the file stays.
bool clearAll();

// The question for a feature that decide() asks about, e.g. "127.0.0.1:8765 想要使用你的麦克风".
QString question(const QUrl &origin, PageFeature feature);

// "~/.config/BREVANTA/Tarvik-permissions.ini", beside the settings file.
QString filePath();

// "microphone", "screen-with-audio", ... for log lines.
const char *featureName(PageFeature feature);

} // namespace SitePermissions
