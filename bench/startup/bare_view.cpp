// The floor for the start-up benchmark: a bare Qt WebEngine view loading one page.
// usage: bare_view URL [--plain]. By default the window is placed as Tarvik places its own;
// --plain shows it maximised at once, as a plain program would.
#include <QApplication>
#include <QScreen>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_view URL [--plain]\n");
        return 2;
    }
    const bool plain = argc > 2 && qstrcmp(argv[2], "--plain") == 0;
    QWebEngineView view;
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    // Placed as Tarvik places its window before it shows it maximised: the page's surface
    // starts at the screen's size in both, rather than at a small default that grows later.
    if (!plain) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        const QRect full = screen->geometry();
        view.resize(available.width() - 20, available.height() - (full.height() - available.height()));
        view.move(0, 0);
    }
    view.showMaximized();
    return app.exec();
}
