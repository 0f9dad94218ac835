/*
 * Tracks a page's live captures by polling a script placed in it. The script wraps the capture
 * calls and keeps their tracks; watch() starts a timer, each tick asks the script for its state,
 * and take() compares the answer with the last one and emits changed() on a difference. The random
 * key is shared by the script and the calls into it, so both must be built from the same m_key.
 */
#include "MediaCapture.h"

#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Runs before the page's own scripts, in its world, as the page calls these itself.
const char kScript[] = R"JS((function () {
  "use strict";
  var key = "%1";
  var devices = navigator.mediaDevices;
  if (window[key] || !devices)
    return;
  var kept = [];
  function keep(isScreen) {
    return function (stream) {
      stream.getTracks().forEach(function (track) { kept.push({ track: track, screen: isScreen }); });
      return stream;
    };
  }
  var display = devices.getDisplayMedia;
  var user = devices.getUserMedia;
  if (display)
    devices.getDisplayMedia = function () { return display.apply(devices, arguments).then(keep(true)); };
  if (user)
    devices.getUserMedia = function () { return user.apply(devices, arguments).then(keep(false)); };
  Object.defineProperty(window, key, { value: Object.freeze({
    state: function () {
      kept = kept.filter(function (entry) { return entry.track.readyState === "live"; });
      var state = { screen: false, microphone: false, camera: false };
      kept.forEach(function (entry) {
        if (entry.screen)
          state.screen = true;
        else if (entry.track.kind === "audio")
          state.microphone = true;
        else
          state.camera = true;
      });
      return state;
    },
    stopScreen: function () {
      kept.forEach(function (entry) {
        if (!entry.screen || entry.track.readyState !== "live")
          return;
        entry.track.stop();
        entry.track.dispatchEvent(new Event("ended"));
      });
    }
  }) });
})();)JS";

// While something runs, and for a while after a grant until its tracks appear.
constexpr int kAskEveryMs = 500;
// 20 answers at 500 ms apart: polling rests after about 10 seconds with nothing running.
constexpr int kIdleAnswersBeforeRest = 20;

} // namespace

// The page is the parent, so this object goes away with it. Id128 gives the UUID as bare hex
// digits, without braces or dashes.
MediaCapture::MediaCapture(QWebEnginePage *page)
    : QObject(page), m_page(page), m_timer(new QTimer(this)),
      m_key(QStringLiteral("__capture_") + QUuid::createUuid().toString(QUuid::Id128))
{
    QWebEngineScript script;
    script.setName(QStringLiteral("media-capture"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // runJavaScript() without a world id runs in the main world too, which is how ask() and
    // stopScreen() find the object.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromLatin1(kScript).arg(m_key));
    page->scripts().insert(script);

    m_timer->setInterval(kAskEveryMs);
    connect(m_timer, &QTimer::timeout, this, &MediaCapture::ask);
    // A new document holds none of the old one's tracks.
    connect(page, &QWebEnginePage::loadStarted, this, [this] { take(State()); });
}

// Resetting the count gives a new grant the full waiting time, even when polling was about to
// rest.
void MediaCapture::watch()
{
    m_idleAnswers = 0;
    m_timer->start();
}

void MediaCapture::stopScreen()
{
    if (!m_page)
        return;
    m_page->runJavaScript(QStringLiteral("window['%1'] && window['%1'].stopScreen();").arg(m_key));
    // Asks at once instead of waiting for the next tick, which may not come if the timer rests.
    ask();
}

void MediaCapture::ask()
{
    if (!m_page)
        return;
    // The answer comes asynchronously, perhaps after this object is gone, so the callback holds a
    // guarded pointer rather than this.
    QPointer<MediaCapture> self(this);
    m_page->runJavaScript(QStringLiteral("window['%1'] ? window['%1'].state() : null").arg(m_key),
                          [self](const QVariant &result) {
                              if (!self)
                                  return;
                              // A null answer, from a document without the script's object,
                              // becomes an empty map and so counts as nothing running.
                              const QVariantMap map = result.toMap();
                              State state;
                              state.screen = map.value(QStringLiteral("screen")).toBool();
                              state.microphone = map.value(QStringLiteral("microphone")).toBool();
                              state.camera = map.value(QStringLiteral("camera")).toBool();
                              self->take(state);
                          });
}

void MediaCapture::take(const State &state)
{
    // A running capture keeps the count at zero and the timer going. Once stopped, the timer is
    // started again by watch() alone.
    if (state.any())
        m_idleAnswers = 0;
    else if (++m_idleAnswers >= kIdleAnswersBeforeRest)
        m_timer->stop();
    if (state == m_state)
        return;
    // Stored before the signal, so a receiver that calls state() reads the new value.
    m_state = state;
    emit changed();
}
