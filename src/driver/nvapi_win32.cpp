// Loading the driver's nvapi64.dll. Only the system directory is searched: a DLL of that name
// in the game's folder or the working directory is never ours to load.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "driver/nvapi.h"

namespace sl {
namespace {
HMODULE driverLibrary = nullptr;
}  // namespace

NvApiQueryInterface LoadPlatformNvApi() {
  if (!driverLibrary) {
    driverLibrary = LoadLibraryExA("nvapi64.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  if (!driverLibrary) return nullptr;
  // Through void*: the export's declared type is FARPROC, not the driver's signature.
  void* query = reinterpret_cast<void*>(GetProcAddress(driverLibrary, "nvapi_QueryInterface"));
  if (!query) {
    FreeLibrary(driverLibrary);
    driverLibrary = nullptr;
    return nullptr;
  }
  return reinterpret_cast<NvApiQueryInterface>(query);
}

void ReleasePlatformNvApi() {
  if (driverLibrary) FreeLibrary(driverLibrary);
  driverLibrary = nullptr;
}

}  // namespace sl
