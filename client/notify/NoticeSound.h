#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

#include <memory>

// The notice sound: one media player, started for each notice while the user wants it.
// The player (and the multimedia back end behind it) is built at the first use, so that
// start-up does not pay for it.
class NoticeSound : public QObject
{
    Q_OBJECT
public:
    explicit NoticeSound(QObject *parent = nullptr);
    ~NoticeSound() override;

    void setSource(const QUrl &source);
    // Starts the sound unless "isSysNoticeVoice" is off (no preference record counts as on).
    void playIfEnabled();

    QMediaPlayer *player();

signals:
    void started();

private:
    QUrl m_source;
    std::unique_ptr<QMediaPlayer> m_player;
};
