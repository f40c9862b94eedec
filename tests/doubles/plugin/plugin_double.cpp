// Test double of the optional plug-in module VUZUrazaz.dll: its object appends every call,
// with the test game's current frame, to plugin_calls.txt next to the DLL:
//   create_object -1
//   OnInit 0
//   ...
// The frame is the test game's exported sl_test_game_frame (-1 before its first frame, and
// when the program is not the test game). Win32 calls only: destroy_object runs at the
// library's process detach, after this module's own C runtime may have shut down.
#include <windows.h>

#include <cstdio>

#include "proxy/startup.h"

namespace {

int CurrentFrame() {
  auto* frame = reinterpret_cast<volatile int*>(GetProcAddress(GetModuleHandleW(nullptr), "sl_test_game_frame"));
  return frame ? *frame : -1;
}

void Record(const char* call) {
  static const char anchor = 0;
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH + 32] = {};
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &self))
    return;
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash) return;
  lstrcpyW(slash + 1, L"plugin_calls.txt");
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[128];
  int n = std::snprintf(line, sizeof line, "%s %d\n", call, CurrentFrame());
  DWORD written = 0;
  if (n > 0) WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(file);
}

class RecordingPlugin final : public sl::PluginObject {
 public:
  void OnPairPresented() override { Record("OnPairPresented"); }
  void OnLeftEyeFrame() override { Record("OnLeftEyeFrame"); }
  void OnInit() override { Record("OnInit"); }
};

RecordingPlugin thePlugin;

}  // namespace

extern "C" __declspec(dllexport) sl::PluginObject* create_object() {
  Record("create_object");
  return &thePlugin;
}

extern "C" __declspec(dllexport) void destroy_object(sl::PluginObject* object) {
  Record(object == &thePlugin ? "destroy_object" : "destroy_object(unknown object)");
}
