#pragma once
// Operations of other subsystems that the start-up, the first swap and the shut-down call in a
// fixed order. Each lives with its subsystem; until that subsystem is built it does nothing.

namespace sl {

void SetUpDriverProfile();         // the game's NVIDIA driver profile, at attach
void LookUpGameProcess();          // executable name and process id for the window search
int LoadGLExtensions();            // 0 when no extension names could be read
bool CreateStereoPresenter();      // presenter on the game's window; true when ready
void StartResizeDetection();       // once per process
void StartMonitorThreads();        // once per process
void StopResizeDetection();        // signals the resize thread to end
bool StopMonitorThreads();         // signals them and waits for their end; false when they never started
void TeardownStereoPresenter();    // acts only while a rebuild is in progress
void ReleaseCompositePresenter();
void InstallRawInputHooks();       // every non-intercepted wglGetProcAddress; installs once
void ShowSplashScreenOnce();       // with SplashScreen, blocks the caller 7 s the first time

}  // namespace sl
