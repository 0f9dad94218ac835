#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

// The notice sound: one media player, started for each notice while the user wants it.
class NoticeSound : public QObject
{
    Q_OBJECT
public:
    explicit NoticeSound(QObject *parent = nullptr);

    void setSource(const QUrl &source);
    // Starts the sound unless "isSysNoticeVoice" is off (no preference record counts as on).
    void playIfEnabled();

    QMediaPlayer *player() { return &m_player; }

signals:
    void started();

private:
    QMediaPlayer m_player;
};
