#pragma once

#include <QObject>
#include <QProcess>

// The desktop's do-not-disturb switch, where Tarvik can read it: on GNOME the setting
// org.gnome.desktop.notifications show-banners (false: banners wait in the message list),
// watched through the gsettings tool. Elsewhere it is always off.
class DoNotDisturb : public QObject
{
    Q_OBJECT
public:
    explicit DoNotDisturb(QObject *parent = nullptr);
    ~DoNotDisturb() override;

    bool isOn() const { return m_on; }

signals:
    void changed(bool on);

private:
    void read(const QByteArray &output);

    bool m_on = false;
    QProcess m_monitor;
};
