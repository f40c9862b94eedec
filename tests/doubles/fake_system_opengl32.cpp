// Stand-in for the system opengl32.dll, for the start-up's failure paths: every export is
// one function that does nothing and returns 0, so a program that calls it finds no GL at
// all. The build leaves one export out (missing_export) or makes DllMain refuse to load
// (init_fails).
#include <windows.h>

extern "C" INT_PTR sl_fake_gl_entry() { return 0; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
#ifdef SL_FAKE_INIT_FAILS
  if (reason == DLL_PROCESS_ATTACH) return FALSE;
#else
  (void)reason;
#endif
  return TRUE;
}
