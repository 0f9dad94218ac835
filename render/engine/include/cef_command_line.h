// Engine layer: the process command line.
//
// Arguments that begin with "--" (or a single "-") are switches: "--name" or
// "--name=value"; the name is everything up to the first "=". A lone "--" ends the
// switches; every other argument is a plain argument. The first argument is the program.
#ifndef TARVIK_RENDER_ENGINE_COMMAND_LINE_H_
#define TARVIK_RENDER_ENGINE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

#include "cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  static CefRefPtr<CefCommandLine> CreateCommandLine();

  bool IsValid() const { return true; }
  CefRefPtr<CefCommandLine> Copy() const;

  // From the argument vector of main (UTF-8).
  void InitFromArgv(int argc, const char* const* argv);
  // From a whole command line in one string: arguments are separated by blanks; double
  // quotes group, and a backslash escapes a double quote or a backslash before one.
  void InitFromString(const CefString& command_line);
  void Reset();

  CefString GetProgram() const { return program_; }
  bool HasSwitches() const { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) const;
  // The switch's value; empty when it has none or is absent.
  CefString GetSwitchValue(const CefString& name) const;
  void GetSwitches(SwitchMap& switches) const { switches = switches_; }
  bool HasArguments() const { return !arguments_.empty(); }
  void GetArguments(ArgumentList& arguments) const { arguments = arguments_; }
  void AppendSwitch(const CefString& name);
  void AppendSwitchWithValue(const CefString& name, const CefString& value);

 private:
  CefCommandLine() = default;
  void InitFromList(const std::vector<std::u16string>& argv);

  CefString program_;
  SwitchMap switches_;
  ArgumentList arguments_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};

#endif  // TARVIK_RENDER_ENGINE_COMMAND_LINE_H_
