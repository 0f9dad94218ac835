/*
 * Splits a command line into the program, its switches and its plain arguments. Both the argv form
 * and the single-string form are first turned into a list of words, which InitFromList sorts into
 * those three places after clearing what they held. Lookups and the append calls then work on the
 * switch map, where a repeated name keeps its last value.
 */
#include "cef_command_line.h"
#include "utf.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

CefRefPtr<CefCommandLine> CefCommandLine::Copy() const {
  CefRefPtr<CefCommandLine> copy = CreateCommandLine();
  copy->program_ = program_;
  copy->switches_ = switches_;
  copy->arguments_ = arguments_;
  return copy;
}

void CefCommandLine::Reset() {
  program_.clear();
  switches_.clear();
  arguments_.clear();
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  std::vector<std::u16string> list;
  for (int i = 0; argv && i < argc; ++i) {
    if (argv[i])
      list.push_back(cefimpl::Utf8ToUtf16(argv[i]));
  }
  InitFromList(list);
}

void CefCommandLine::InitFromString(const CefString& command_line) {
  const std::u16string& s = command_line.ToString16();
  std::vector<std::u16string> list;
  std::u16string current;
  bool in_argument = false;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Backslashes are escapes only in front of a quote: half of the run is kept, and an odd one
    // left over makes the quote literal. Three and a quote give one backslash and a quote
    // character; two and a quote give one backslash and open or close quoting.
    if (c == u'\\') {
      size_t run = 0;
      while (i + run < s.size() && s[i + run] == u'\\')
        ++run;
      if (i + run < s.size() && s[i + run] == u'"') {
        current.append(run / 2, u'\\');
        if (run % 2)
          current.push_back(u'"');
        else
          quoted = !quoted;
        i += run;  // past the quote
      } else {
        current.append(run, u'\\');
        i += run - 1;
      }
      in_argument = true;
    } else if (c == u'"') {
      quoted = !quoted;
      // Set without adding a character, so that an empty pair of quotes still yields an empty
      // argument.
      in_argument = true;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (in_argument)
        list.push_back(current);
      current.clear();
      in_argument = false;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (in_argument)
    list.push_back(current);
  InitFromList(list);
}

void CefCommandLine::InitFromList(const std::vector<std::u16string>& argv) {
  Reset();
  if (argv.empty())
    return;
  program_ = argv[0];
  bool switches_done = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::u16string& arg = argv[i];
    if (!switches_done && arg == u"--") {
      switches_done = true;
      continue;
    }
    size_t prefix = 0;
    if (!switches_done && arg.size() > 1 && arg[0] == u'-')
      prefix = arg[1] == u'-' ? 2 : 1;
    // A lone dash gets no prefix and so lands among the plain arguments.
    if (prefix == 0 || arg.size() == prefix) {
      arguments_.emplace_back(arg);
      continue;
    }
    // Splits at the first equals sign: --a=b=c gives switch a the value b=c.
    size_t eq = arg.find(u'=', prefix);
    if (eq == std::u16string::npos) {
      switches_[CefString(arg.substr(prefix))] = CefString();
    } else {
      switches_[CefString(arg.substr(prefix, eq - prefix))] = CefString(arg.substr(eq + 1));
    }
  }
}

bool CefCommandLine::HasSwitch(const CefString& name) const { return switches_.count(name) != 0; }

CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  auto it = switches_.find(name);
  return it != switches_.end() ? it->second : CefString();
}

void CefCommandLine::AppendSwitch(const CefString& name) { switches_[name] = CefString(); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  switches_[name] = value;
}
