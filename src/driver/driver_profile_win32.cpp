// The Windows calls behind the driver profile's table.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "driver/driver_profile.h"

namespace sl {
namespace {

uint32_t ModuleFileName(char16_t* buffer, uint32_t size) {
  return GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), size);
}
void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace

void FillWin32ProfileSystem(ProfileSystem& table) {
  table.moduleFileName = &ModuleFileName;
  table.sleep = &SleepMilliseconds;
}

}  // namespace sl
