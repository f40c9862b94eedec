// What the splash costs every passed-through wglGetProcAddress once it cannot show: with
// SplashScreen off, and after it was shown. Both are a settings read and a flag test.
#include <benchmark/benchmark.h>

#include "overlay/splash.h"
#include "settings/settings.h"

namespace {

sl::WrapperSettings settings;

void BM_SplashOff(benchmark::State& state) {
  settings.SplashScreen = false;
  sl::SetGlobalSettings(&settings);
  for (auto _ : state) sl::ShowSplashScreenOnce();
  sl::SetGlobalSettings(nullptr);
}
BENCHMARK(BM_SplashOff);

void BM_SplashAlreadyShown(benchmark::State& state) {
  settings.SplashScreen = true;
  sl::SetGlobalSettings(&settings);
  // Shown without a platform: nothing to draw and no wait.
  sl::SplashSystemTable().wait = [](uint32_t) {};
  sl::ShowSplashScreenOnce();
  for (auto _ : state) sl::ShowSplashScreenOnce();
  sl::SetGlobalSettings(nullptr);
}
BENCHMARK(BM_SplashAlreadyShown);

}  // namespace
