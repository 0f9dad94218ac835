// The floor for the start-up benchmark: a bare Qt WebEngine view loading one page.
// usage: bare_view URL [--plain]. By default the window is given the computed size at (0, 0)
// before it is shown maximised; --plain shows it maximised at once, as a plain program (and
// Tarvik) would.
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
    // Placed before the maximised show: the page's surface is made at this size first.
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
