// The real window-system and process calls behind window tracking.
#include <windows.h>
#include <tlhelp32.h>

#include "stereo/window_tracking.h"

namespace sl {
namespace {

uint32_t ModuleFileName(char16_t* buffer, uint32_t size) {
  return GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), size);
}

bool WalkProcesses(bool (*visit)(const char16_t*, uint32_t, void*), void* context) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Returns true whenever the snapshot opened, even if the list was empty or `visit` stopped
  // early. The handle is closed on every path after that.
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (!visit(reinterpret_cast<const char16_t*>(entry.szExeFile), entry.th32ProcessID, context)) break;
  }
  CloseHandle(snapshot);
  return true;
}

struct Enumeration {
  bool (*visit)(void*, void*);
  void* context;
};

BOOL CALLBACK EnumVisit(HWND window, LPARAM param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  if (e->visit(window, e->context)) return TRUE;
  // EnumWindows then returns FALSE; a last error of 0 tells our stop from a failure.
  SetLastError(0);
  return FALSE;
}

bool EnumTopLevelWindows(bool (*visit)(void*, void*), void* context) {
  Enumeration e{visit, context};
  // A full run makes EnumWindows return TRUE and so gives false here, and a failure leaves a
  // nonzero last error.
  return !EnumWindows(&EnumVisit, reinterpret_cast<LPARAM>(&e)) && GetLastError() == 0;
}

uint32_t WindowProcessId(void* window) {
  // Stays 0 when the handle is no longer a window. Because VisitWindow is only reached with a
  // nonzero game process id, that window never matches.
  DWORD processId = 0;
  GetWindowThreadProcessId(static_cast<HWND>(window), &processId);
  return processId;
}

void* ForegroundWindow() { return GetForegroundWindow(); }

bool WindowExStyle(void* window, uint32_t* exStyle) {
  WINDOWINFO info = {};
  // GetWindowInfo needs cbSize set before the call.
  info.cbSize = sizeof info;
  if (!GetWindowInfo(static_cast<HWND>(window), &info)) return false;
  *exStyle = info.dwExStyle;
  return true;
}

}  // namespace

void FillWin32WindowTracking(WindowTrackingSystem& table) {
  table.moduleFileName = &ModuleFileName;
  table.walkProcesses = &WalkProcesses;
  table.enumWindows = &EnumTopLevelWindows;
  table.windowProcessId = &WindowProcessId;
  table.foregroundWindow = &ForegroundWindow;
  table.windowExStyle = &WindowExStyle;
}

}  // namespace sl
