// Engine layer: the engine host of a renderer process.
//
// CefExecuteProcess runs it in a renderer: it calls OnWebKitInitialized, then reads
// commands from standard input, one per line, until the input closes; it writes its
// answers and every process message that the program sends to the browser side on
// standard output, one per line. (The program's log lines go to standard error.) At the
// end it releases what is left: the contexts, then the browsers, then the script engine.
//
// Commands (B browser id, 32-bit; F frame id, 64-bit signed; P parent frame id;
// "-" for B and F in a message or focus command means none):
//   browser-created B                OnBrowserCreated (empty extra information)
//   browser-destroyed B              its contexts are released, then OnBrowserDestroyed
//   context-created B F [P]          a fresh context (window) for frame F of B, a child of
//                                    frame P when given; OnContextCreated
//   context-released B F             OnContextReleased for F's context, which then
//                                    becomes invalid
//   eval B F STRING                  runs the script in F's context; answers
//                                      result F ok STRING           its value as text
//                                      result F exception STRING    what it threw
//   message B F STRING LIST          a process message from the browser side with that
//                                    name and argument list; answers
//                                      consumed true|false
//   focus B F editable|plain|none    the focus moved onto an editable node, another node,
//                                    or off every node
//   sync TOKEN                       answers sync TOKEN once every command before it is done
// Lines written besides the answers:
//   message B F STRING LIST          a process message sent to the browser side
//   error STRING                     a command that could not be carried out
// A command that cannot be carried out changes nothing and answers one error line: an
// unknown browser or frame (frames are made by context-created only), a browser id beyond
// 32 bits, text after the command, a frame given as its own parent or under a parent other
// than the one it has. Releasing a browser releases child frames before their parents.
// After a command that released a context the script engine collects its garbage at once.
//
// STRING is a JSON string literal (UTF-8; \uXXXX escapes stand for UTF-16 code units).
// Typed values, exact about types:
//   null   invalid   true   false
//   i:INT        int (32-bit signed, decimal)
//   d:NUMBER     double (C syntax; nan, inf, -inf; written with the digits to round-trip)
//   s:STRING     string
//   b:HEX        binary (two lower-case hex digits per byte)
//   [v, v, ...]  list
//   {STRING: v, ...}  dictionary
// Inside a list or dictionary an invalid value is stored, and so written, as null.
// Output is canonical: ", " between entries, ": " after keys, dictionary keys in the
// dictionary's order. Example:
//   message 1 10 "CefViewClientRender.InvokeMethod" [s:"a", i:5, d:2.5, {"k": [null]}]
#ifndef TARVIK_RENDER_ENGINE_ENGINE_HOST_H_
#define TARVIK_RENDER_ENGINE_ENGINE_HOST_H_

#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "cef_base.h"
#include "cef_render_process_handler.h"
#include "cef_values.h"

class CefEngineHost {
 public:
  typedef std::function<void(const std::string& line)> LineWriter;

  // handler may be none: the host then runs its commands without notifications.
  CefEngineHost(CefRefPtr<CefRenderProcessHandler> handler, LineWriter writer);
  ~CefEngineHost();  // Shutdown, if not done yet
  CefEngineHost(const CefEngineHost&) = delete;
  CefEngineHost& operator=(const CefEngineHost&) = delete;

  void Start();                              // OnWebKitInitialized
  void HandleLine(const std::string& line);  // one command, without its line end
  void Shutdown();

  // Reads commands until the stream ends; Start and Shutdown included.
  void Run(std::istream& input);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The typed value format above, for the host and for tools that speak to it.
namespace cef_wire {
std::string WriteValue(const CefRefPtr<CefValue>& value);
std::string WriteList(const CefRefPtr<CefListValue>& list);
std::string WriteString(const CefString& text);
// The same, appended to out: a large value is written once, straight into its line.
void AppendString(std::string& out, const CefString& text);
void AppendList(std::string& out, const CefRefPtr<CefListValue>& list);
// Parse functions read from text at pos, skipping blanks first, and advance pos; they
// give none (or false) on malformed input.
CefRefPtr<CefValue> ReadValue(const std::string& text, size_t& pos);
bool ReadString(const std::string& text, size_t& pos, CefString& out);
}  // namespace cef_wire

#endif  // TARVIK_RENDER_ENGINE_ENGINE_HOST_H_
