// Builds a context and a view the way the client does, then idles until killed.
// Arguments: <remote-debugging port> <cache path>. Prints "ready" once the view loaded.
#include "qcefview/QCefContext.h"
#include "qcefview/QCefView.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;

    QCefConfig config;
    config.setRemoteDebuggingPort(quint16(args.at(1).toUInt()));
    config.setCachePath(args.at(2));
    QCefContext context(&app, argc, argv, &config);

    QCefView view(QStringLiteral("data:text/html,<title>host</title>"), QCefSetting::defaultProfile());
    QObject::connect(&view, &QCefView::loadEnd, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    view.resize(320, 240);
    view.show();
    return app.exec();
}
