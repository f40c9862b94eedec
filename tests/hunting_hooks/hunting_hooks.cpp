// A test hook built only into the tests' own copy of opengl32.dll (tests/doubles/hunting): files
// that an integration case drops into the game's folder stand in for the shader manager window
// and the shader editor, which set the disabling switches and ask for live recompiles.
//   hunting_disable_selected           present: DisableSelected on; absent: off
//   hunting_recompile/<name>.glsl      RequestRecompile(program, type, text) with the program
//                                      and type of the dump file name; the file is then removed
#include <windows.h>

#include <cstdlib>
#include <string>

#include "settings/log.h"
#include "settings/paths.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"

namespace {

bool Exists(const std::string& path) {
  std::u16string wide = sl::Utf8ToUtf16(path);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())) != INVALID_FILE_ATTRIBUTES;
}

void Poll() {
  const std::string folder = sl::ExecutableFolder();
  sl::ShaderPipeline& pipeline = sl::GetShaderPipeline();
  const bool disable = Exists(folder + "/hunting_disable_selected");
  if (pipeline.DisableSelected != disable) {
    pipeline.DisableSelected = disable;
    sl::WriteLog("Test hook: DisableSelected %s", disable ? "on" : "off");
  }
  const std::string requests = folder + "/hunting_recompile";
  for (const std::string& name : sl::ListShaderFiles(requests)) {
    std::string text;
    if (!sl::IsPlainFileName(name) || !sl::ReadTextFile(requests + "/" + name, text)) continue;
    const uint32_t program = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    const uint32_t type = sl::ParseShaderFileName(name).type;
    sl::RequestRecompile(program, type, text);
    sl::RemoveFile(requests + "/" + name);
    sl::WriteLog("Test hook: recompile requested for program %u from %s", program, name.c_str());
  }
}

DWORD WINAPI Run(void*) {
  for (;;) {
    try {
      Poll();
    } catch (...) {
    }
    Sleep(50);
  }
}

// Started at load; the thread waits for the loader lock like any other and ends with the process.
struct Starter {
  Starter() {
    if (HANDLE thread = CreateThread(nullptr, 0, &Run, nullptr, 0, nullptr)) CloseHandle(thread);
  }
} starter;

}  // namespace
