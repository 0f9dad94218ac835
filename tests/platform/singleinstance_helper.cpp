// Plays one client instance for the single-instance tests.
//   serve ID hidden|minimized   first instance; reports each message and the window state
//   send ID MESSAGE             exit 0 sent, 2 no answer, 3 no instance running
#include "singleinstance/QtSingleApplication.h"

#include <QWidget>

#include <cstdio>

static void say(const QString &line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const QString mode = QString::fromUtf8(argv[1]);
    QtSingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
    const QString argument = QString::fromUtf8(argv[3]);

    if (mode == QLatin1String("send")) {
        if (!app.isRunning())
            return 3;
        return app.sendMessage(argument, 3000) ? 0 : 2;
    }

    if (app.isRunning()) {
        say(QStringLiteral("running"));
        return 3;
    }
    QWidget window;
    window.resize(200, 100);
    if (argument == QLatin1String("minimized"))
        window.showMinimized();
    app.setActivationWindow(&window, true);
    QObject::connect(&app, &QtSingleApplication::messageReceived, [&window](const QString &message) {
        say(QStringLiteral("message=%1 visible=%2 minimized=%3")
                    .arg(message)
                    .arg(int(window.isVisible()))
                    .arg(int(window.isMinimized())));
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
