#include "EngineWindow.h"

#include <QWebEnginePage>

EngineWindow::EngineWindow(QWebEnginePage *page)
{
    setAttribute(Qt::WA_DeleteOnClose);
    page->setParent(this);
    setPage(page);
    resize(1024, 768);
    setWindowTitle(page->title());
    connect(page, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(page, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect &geometry) {
        // The page asks for its content area; the window manager adds the frame.
        if (geometry.isValid())
            setGeometry(geometry);
    });
}
