#include "NoticeSound.h"

#include "NoticeLog.h"
#include "core/AppSettings.h"

NoticeSound::NoticeSound(QObject *parent) : QObject(parent) { }

NoticeSound::~NoticeSound() = default;

void NoticeSound::setSource(const QUrl &source)
{
    m_source = source;
    if (m_player)
        m_player->setMedia(source);
}

QMediaPlayer *NoticeSound::player()
{
    if (!m_player) {
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setMedia(m_source);
    }
    return m_player.get();
}

void NoticeSound::playIfEnabled()
{
    const AppSettings *settings = appSettings();
    if (settings && !settings->isSysNoticeVoice)
        return;
    // While it still plays, starting it again changes nothing; a burst of notices would only
    // pay for the call.
    if (player()->state() != QMediaPlayer::PlayingState)
        player()->play();
    logNotice("sound started", {{QStringLiteral("source"), m_source.toString()}});
    emit started();
}
