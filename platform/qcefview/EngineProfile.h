#pragma once

class QWebEngineProfile;

namespace EngineProfile {

// Turns on what views rely on: script-opened windows (pop-ups reach onBeforePopup)
// and page full-screen requests.
void prepare(QWebEngineProfile *profile);

// The context's profile, or Qt's default profile when no context was built.
QWebEngineProfile *active();

} // namespace EngineProfile
