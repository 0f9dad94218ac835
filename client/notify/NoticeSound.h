#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

class QSoundEffect;

// The notice sound: one sound effect (PCM kept in memory, played through the sound server
// without a media framework), started for each notice while the user wants it. It is built
// by prepare(), after the first page, so that start-up does not pay for it; a notice before
// that prepares it itself.
class NoticeSound : public QObject
{
    Q_OBJECT
public:
    explicit NoticeSound(QObject *parent = nullptr);
    ~NoticeSound() override;

    void setSource(const QUrl &source);
    void prepare();
    // Starts the sound unless "isSysNoticeVoice" is off (no preference record counts as on).
    // Without a sound server there is nothing to start: the sound is skipped.
    void playIfEnabled();

    // Null until prepared.
    QSoundEffect *effect() const { return m_effect.get(); }
    // False once the sound could not be loaded or the sound server is not there.
    bool isPlayable() const { return !m_unavailable; }

signals:
    void started();

private:
    void noteStatus();
    void skip();

    QUrl m_source;
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_unavailable = false;
};
