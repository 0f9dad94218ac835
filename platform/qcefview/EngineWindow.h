#pragma once

#include <QWebEngineView>

// A top-level window showing a page it takes over: the engine's own pop-ups and the
// developer tools. Its title follows the page; it deletes itself (and the page) when
// closed, also when the page's script calls window.close().
class EngineWindow : public QWebEngineView
{
    Q_OBJECT
public:
    explicit EngineWindow(QWebEnginePage *page);
};
