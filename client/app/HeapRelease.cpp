#include "HeapRelease.h"

#include "qcefview/QCefView.h"

#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Long enough for the first frames after the load end to be drawn and their buffers freed.
constexpr int kQuietMs = 1000;
} // namespace

void releaseFreedHeapAfterLoads(QCefView *view, QObject *context)
{
#ifdef __GLIBC__
    if (!view)
        return;
    auto *quiet = new QTimer(context);
    quiet->setSingleShot(true);
    quiet->setInterval(kQuietMs);
    QObject::connect(quiet, &QTimer::timeout, quiet, [] { malloc_trim(0); });
    QObject::connect(view, &QCefView::loadEnd, quiet, [quiet](qint64, qint64, bool isMainFrame, int) {
        if (isMainFrame)
            quiet->start();
    });
#else
    Q_UNUSED(view)
    Q_UNUSED(context)
#endif
}
