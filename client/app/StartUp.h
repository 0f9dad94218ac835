#pragma once

class QCefConfig;

// The client's main routine: single-instance hand-off, engine and bridge start, the main
// window, the event loop and the orderly teardown.
int tarvikMain(int argc, char **argv);

// The embedded-browser configuration the client starts the engine with.
void fillCefConfig(QCefConfig &config);
