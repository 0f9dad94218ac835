#include "NoticeSound.h"

#include "AppSettings.h"

NoticeSound::NoticeSound(QObject *parent) : QObject(parent), m_player(this) {}

void NoticeSound::setSource(const QUrl &source)
{
    m_player.setMedia(source);
}

void NoticeSound::playIfEnabled()
{
    const AppSettings *settings = appSettings();
    if (settings && !settings->isSysNoticeVoice)
        return;
    m_player.play();
    emit started();
}
