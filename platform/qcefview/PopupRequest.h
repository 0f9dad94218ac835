#pragma once

#include "QCefView.h"

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class ViewPage;

QCefView::CefWindowOpenDisposition popupDisposition(QWebEnginePage::WebWindowType type);

// A page handed to the engine for a new window before its target is known. Qt names the
// target only when the new page starts to navigate; the decider then says whether the
// pop-up is suppressed. A pop-up that never navigates (window.open('')) loads its empty
// page without a navigation: it is decided then, as "about:blank". A suppressed page never
// loads and never gets a window; otherwise the page moves into a top-level EngineWindow.
// The request deletes itself, with a suppressed page, once decided, and also when the
// opener closes the pop-up before that.
class PopupRequest : public QObject
{
    Q_OBJECT
public:
    // Returns true to suppress the pop-up.
    using Decider = std::function<bool(const QUrl &target)>;

    PopupRequest(ViewPage *page, Decider decider, QObject *parent);

    QWebEnginePage *page() const;

private:
    bool decide(const QUrl &target);

    ViewPage *m_page;
    Decider m_decider;
    bool m_decided = false;
};
