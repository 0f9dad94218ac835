#include "helper_main.h"

#include <csignal>

#include "cef_app.h"
#include "log.h"
#include "process_kind.h"
#include "renderer_app.h"

int HelperMain(int argc, char** argv) {
  // A log line or an answer to a reader that has gone must not end the process: the write
  // then fails with EPIPE, which the writers drop.
  std::signal(SIGPIPE, SIG_IGN);
  LogInfo("CefViewWing is launching....");
  CefEnableHighDPISupport();
  CefMainArgs main_args(argc, argv);

  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);

  CefRefPtr<CefApp> app;
  switch (ReadProcessKind(command_line)) {
    case ProcessKind::Renderer:
      app = new RendererApp(ReadBridgeObjectName(command_line));
      break;
    case ProcessKind::Other:
      app = new SubprocessApp();
      break;
    case ProcessKind::Unrecognised:
    case ProcessKind::Zygote:
      LogInfo("Parse process unknown, exit");
      return 1;
  }

  int exit_code = CefExecuteProcess(main_args, app, nullptr);
  LogInfo("process returned with code: %d", exit_code);
  app = nullptr;
  command_line = nullptr;
  return exit_code;
}
