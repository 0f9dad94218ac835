// The entry of TarvikCefRender.
#ifndef TARVIK_RENDER_HELPER_MAIN_H_
#define TARVIK_RENDER_HELPER_MAIN_H_

// Runs the subprocess that the command line names and returns the process's exit code:
// 1 for an unrecognised kind or a zygote, else the engine's result. On this platform the
// process has no instance handle; the arguments of main stand in for it and for the
// process's command line.
int HelperMain(int argc, char** argv);

#endif  // TARVIK_RENDER_HELPER_MAIN_H_
