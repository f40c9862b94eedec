// The library unloaded by FreeLibrary while its VR thread runs the VR module double: the
// program goes on running without a crash, and the thread goes on calling the module, since it
// holds the library until its last instruction. Exits 0 on success; prints what failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Folder() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L'\\'));
}

// Lines of the double's record that start with `prefix`.
int Count(const std::wstring& file, const char* prefix) {
  FILE* in = _wfopen(file.c_str(), L"rb");
  if (!in) return 0;
  int n = 0;
  char line[512];
  const size_t length = std::strlen(prefix);
  while (std::fgets(line, sizeof line, in)) n += std::strncmp(line, prefix, length) == 0;
  std::fclose(in);
  return n;
}

// Waits (at most 30 s) until the double has recorded `least` RenderVr calls.
bool WaitForPasses(const std::wstring& record, int least) {
  for (int waited = 0; waited < 3000; ++waited) {
    if (Count(record, "RenderVr ") >= least) return true;
    Sleep(10);
  }
  return false;
}

int Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main() {
  const std::wstring folder = Folder();
  const std::wstring record = folder + L"\\Quellvista\\vr_calls.txt";
  DeleteFileW(record.c_str());
  HANDLE ini = CreateFileW((folder + L"\\Stereoloom.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ini == INVALID_HANDLE_VALUE) return Fail("cannot write Stereoloom.ini");
  const char settings[] = "[General]\r\nDevMode=true\r\n[Global_3D_Settings]\r\nStereo3D=true\r\nRenderMode=1\r\n";
  DWORD written = 0;
  WriteFile(ini, settings, sizeof settings - 1, &written, nullptr);
  CloseHandle(ini);

  const std::wstring library = folder + L"\\opengl32.dll";
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return Fail("the library does not load");
  auto start = reinterpret_cast<void (*)()>(GetProcAddress(module, "StereoloomTestStartVr"));
  if (!start) return Fail("the library has no StereoloomTestStartVr");
  start();
  if (!WaitForPasses(record, 3)) return Fail("the VR thread never called RenderVr");

  // The game lets the library go while the thread is (most likely) inside RenderVr.
  FreeLibrary(module);
  const int before = Count(record, "RenderVr ");
  // A thread returning into an unmapped library would end the process here.
  if (!WaitForPasses(record, before + 20)) return Fail("the VR thread stopped calling the module");
  HMODULE still = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, library.c_str(), &still))
    return Fail("the library was unloaded under its running VR thread");
  std::printf("passed: the VR thread made %d more passes after FreeLibrary\n", Count(record, "RenderVr ") - before);
  return 0;
}
