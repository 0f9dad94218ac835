#pragma once

#include <functional>

class QCefView;
class QObject;

// Start-up work that the first page does not need runs once that page has loaded: until
// then the GUI thread is also the engine's, and every millisecond spent there holds the page
// up. A page that takes longer than fallbackMs (or a view that is gone) does not hold the
// work back any further. Runs work at most once, and never after context is destroyed.
void runAfterFirstLoad(QCefView *view, QObject *context, std::function<void()> work, int fallbackMs = 3000);
