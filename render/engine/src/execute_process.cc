#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "cef_app.h"
#include "cef_engine_host.h"

namespace {

// One line to standard output, in as few writes as the pipe allows. A reader that has gone
// (EPIPE, with SIGPIPE ignored) or any other failure drops the rest of the line.
void WriteLine(const std::string& line) {
  static const char kNewline = '\n';
  const size_t size = line.size() + 1;
  size_t done = 0;
  while (done < size) {
    iovec parts[2];
    int count = 0;
    if (done < line.size())
      parts[count++] = {const_cast<char*>(line.data()) + done, line.size() - done};
    parts[count++] = {const_cast<char*>(&kNewline), 1};
    ssize_t n = ::writev(STDOUT_FILENO, parts, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool CefSchemeRegistrar::AddCustomScheme(const CefString& scheme_name, int) {
  if (scheme_name.empty())
    return false;
  schemes_.push_back(scheme_name);
  return true;
}

void CefEnableHighDPISupport() {}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  if (!command_line->HasSwitch("type"))
    return -1;

  if (application) {
    CefSchemeRegistrar registrar;
    application->OnRegisterCustomSchemes(&registrar);
    application->GetResourceBundleHandler();
  }
  if (command_line->GetSwitchValue("type").ToString() != "renderer")
    return 0;

  CefRefPtr<CefRenderProcessHandler> handler =
      application ? application->GetRenderProcessHandler() : nullptr;
  CefEngineHost host(handler, WriteLine);
  host.Run(std::cin);
  return 0;
}
