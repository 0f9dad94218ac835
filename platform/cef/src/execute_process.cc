/*
 * Sorts the process by the type switch on its command line. Without the switch the caller gets -1
 * and goes on as the main process. A renderer serves commands from standard input, with WriteLine
 * as its output, until Run returns; any other type returns 0 once the application hooks have run.
 */
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "cef_app.h"
#include "cef_engine_host.h"

namespace {

// One line to standard output, in as few writes as the pipe allows.
void WriteLine(const std::string& line) {
  std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    // A signal can interrupt write before any byte went out, so the same rest is tried again. Any
    // other failure drops what is left of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool CefSchemeRegistrar::AddCustomScheme(const CefString& scheme_name, int) {
  if (scheme_name.empty()) return false;
  schemes_.push_back(scheme_name);
  return true;
}

void CefEnableHighDPISupport() {}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  if (!command_line->HasSwitch("type")) return -1;

  if (application) {
    CefSchemeRegistrar registrar;
    application->OnRegisterCustomSchemes(&registrar);
    application->GetResourceBundleHandler();
  }
  if (command_line->GetSwitchValue("type").ToString() != "renderer") return 0;

  CefRefPtr<CefRenderProcessHandler> handler =
      application ? application->GetRenderProcessHandler() : nullptr;
  CefEngineHost host(handler, WriteLine);
  host.Run(std::cin);
  return 0;
}
