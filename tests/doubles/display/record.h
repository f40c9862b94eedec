#pragma once
// The display-module doubles append one line per call to a file next to their DLL. Win32
// calls only, from whichever thread calls: the VR thread and the render thread both do.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace sl_double {

inline void Record(const wchar_t* fileName, const char* format, ...) {
  static const char anchor = 0;
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH + 64] = {};
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &self))
    return;
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash) return;
  lstrcpyW(slash + 1, fileName);
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n <= 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(file);
}

}  // namespace sl_double

// An export of a double; each sits inside #ifndef SL_OMIT_<name>, so a variant can lack it.
#define SL_EXPORT extern "C" __declspec(dllexport)
