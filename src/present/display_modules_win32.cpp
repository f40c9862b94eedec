// The Windows module calls of the display modules.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "present/display_modules.h"
#include "settings/paths.h"

namespace sl {
namespace {

std::wstring Wide(const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

class Win32ModuleSystem final : public ModuleSystem {
 public:
  // A full path with LOAD_WITH_ALTERED_SEARCH_PATH: the module comes from that path and its own
  // imports from its folder first, never from the DLL search path.
  void* Load(const std::string& fullPath) override {
    return LoadLibraryExW(Wide(fullPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  void* FindExport(void* module, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
  }
  std::string CurrentDirectory() override {
    std::vector<wchar_t> buffer(32768);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return std::string();
    return Utf16ToUtf8(std::u16string(buffer.data(), buffer.data() + length));
  }
  void ChangeDirectory(const std::string& path) override { SetCurrentDirectoryW(Wide(path).c_str()); }
  void SetModuleSearchFolder(const std::string& path) override { SetDllDirectoryW(Wide(path).c_str()); }
};

}  // namespace

ModuleSystem& PlatformModuleSystem() {
  static Win32ModuleSystem* modules = new Win32ModuleSystem();
  return *modules;
}

}  // namespace sl
