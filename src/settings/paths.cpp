#include "settings/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <vector>

namespace sl {
namespace {
std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

std::string ExecutablePath() {
#ifdef _WIN32
  // Long enough for long-path executables; GetModuleFileNameA truncates silently.
  std::vector<char> buffer(32768);
  DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::string(buffer.data(), length);
#else
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
#endif
}
}  // namespace

std::string FolderOfPath(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ExecutableFolder() {
  if (!FolderOverride().empty()) return FolderOverride();
  return FolderOfPath(ExecutablePath());
}

void SetExecutableFolderForTesting(const std::string& folder) { FolderOverride() = folder; }

}  // namespace sl
