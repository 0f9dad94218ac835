#include "NoticeSound.h"

#include "NoticeLog.h"
#include "core/AppSettings.h"

#include <QElapsedTimer>
#include <QSoundEffect>

#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace {

// Whether a PulseAudio server answers, asked once and briefly. Qt's sound effect would only
// warn, twice, and stay silent; without a server it is not built at all.
bool soundServerAnswers()
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Tarvik");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                ready = true;
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                break;
            if (pa_mainloop_prepare(loop, 100 * 1000) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace

NoticeSound::NoticeSound(QObject *parent) : QObject(parent) { }

NoticeSound::~NoticeSound() = default;

void NoticeSound::setSource(const QUrl &source)
{
    m_source = source;
    if (m_effect)
        m_effect->setSource(source);
}

void NoticeSound::prepare()
{
    if (m_effect || m_unavailable)
        return;
    if (!soundServerAnswers()) {
        skip();
        return;
    }
    m_effect = std::make_unique<QSoundEffect>();
    connect(m_effect.get(), &QSoundEffect::statusChanged, this, &NoticeSound::noteStatus);
    m_effect->setSource(m_source);
}

void NoticeSound::noteStatus()
{
    if (m_effect->status() == QSoundEffect::Error && !m_unavailable)
        skip();
}

void NoticeSound::skip()
{
    // One line for the whole run: every later notice stays silent without repeating it.
    m_unavailable = true;
    qCWarning(lcNotice, "notice sound skipped: no sound server, or %s is not a sound", qPrintable(m_source.toString()));
}

void NoticeSound::playIfEnabled()
{
    const AppSettings *settings = appSettings();
    if (settings && !settings->isSysNoticeVoice)
        return;
    prepare();
    if (m_unavailable)
        return;
    // While it still plays, starting it again changes nothing; a burst of notices would only
    // pay for the call.
    if (!m_effect->isPlaying())
        m_effect->play();
    logNotice("sound started", {{QStringLiteral("source"), m_source.toString()}});
    emit started();
}
