/*
 * Shows a message through a test handler when one is set, and otherwise through a Windows
 * MessageBoxA or as a line on stderr.
 */
#include "settings/message_box.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace sl {
namespace {
std::function<void(const std::string&, const std::string&)>& Handler() {
  static std::function<void(const std::string&, const std::string&)> handler;
  return handler;
}
}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
  // An empty std::function tests false, so clearing the handler brings back the platform path.
  if (Handler()) {
    Handler()(caption, text);
    return;
  }
#ifdef _WIN32
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
#else
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
#endif
}

void SetMessageBoxHandlerForTesting(std::function<void(const std::string&, const std::string&)> handler) {
  Handler() = std::move(handler);
}

}  // namespace sl
