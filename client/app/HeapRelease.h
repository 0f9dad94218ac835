#pragma once

class QCefView;
class QObject;

// A page load allocates and frees a lot on the GUI thread (the start-up's one-time work, the
// engine's frames, the page's messages). glibc keeps freed heap pages that lie below live
// blocks, so every load would leave the client's private memory a few MiB higher for good. A
// moment after each main-frame load of view has ended, the free pages go back to the system.
// Ends with context.
void releaseFreedHeapAfterLoads(QCefView *view, QObject *context);
