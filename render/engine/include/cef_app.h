// Engine layer: the application object and the subprocess entry.
#ifndef TARVIK_RENDER_ENGINE_APP_H_
#define TARVIK_RENDER_ENGINE_APP_H_

#include <string>
#include <vector>

#include "cef_base.h"
#include "cef_command_line.h"
#include "cef_render_process_handler.h"

// The process's arguments, as main received them.
class CefMainArgs {
 public:
  CefMainArgs() = default;
  CefMainArgs(int argc_arg, char** argv_arg) : argc(argc_arg), argv(argv_arg) {}
  int argc = 0;
  char** argv = nullptr;
};

// Custom schemes an application registers; the engine host keeps the names only.
class CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, int options);
  const std::vector<CefString>& schemes() const { return schemes_; }

 private:
  std::vector<CefString> schemes_;
};

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {};

class CefApp : public virtual CefBaseRefCounted {
 public:
  // Browser process only; the engine host never calls it.
  virtual void OnBeforeCommandLineProcessing(const CefString& /*process_type*/,
                                             CefRefPtr<CefCommandLine> /*command_line*/) {}
  // Every process, before anything else.
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> /*registrar*/) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// Runs the subprocess that the "type" switch of args names and returns its exit code:
// -1 without a "type" switch (the browser process, which has nothing to run here); in a
// renderer ("renderer") the engine host of cef_engine_host.h until its standard input
// closes, then 0; any other kind has nothing to run and gives 0.
int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

// Nothing to do on this platform.
void CefEnableHighDPISupport();

#endif  // TARVIK_RENDER_ENGINE_APP_H_
