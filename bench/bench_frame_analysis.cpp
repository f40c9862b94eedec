// The draw exports' cost for the frame analysis: a draw while nothing watches (the one flag
// test, next to BeforeDraw's own work) and a draw while a pair is recorded, each against the
// system function called directly. The system library is a function that counts; every other
// OpenGL function is the unresolved entry, which does nothing, so the recorded draw's figure is
// the library's own bookkeeping without a driver's query costs. Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gl/entry_table.h"
#include "gl/gl_constants.h"
#include "gl/gl_dispatch_fill.h"
#include "gl_dispatch.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "shaders/frame_analysis.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"
#include "ratio_reporter.h"
#include "stereo/stereo_state.h"

namespace {

int g_drawn = 0;
__attribute__((noinline)) void SL_APIENTRY CountingDraw(unsigned, int, int count) { g_drawn += count; }
using DrawFn = void(SL_APIENTRY*)(unsigned, int, int);
DrawFn volatile direct = &CountingDraw;

void SL_APIENTRY Integers(unsigned name, int* out) {
  if (name == GL_VIEWPORT || name == GL_SCISSOR_BOX) out[0] = out[1] = 0, out[2] = out[3] = 64;
}

struct Setup {
  sl::WrapperSettings settings;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "stereoloom-bench-frame-analysis";
  Setup() {
    // The library's records first: made before this object, they are gone only after it.
    sl::ResetFrameAnalysisForTesting();
    std::filesystem::create_directories(folder);
    sl::SetExecutableFolderForTesting(folder.string());
    settings.DevMode = true;
    settings.FrameAnalysisSizeLimit = 256;
    sl::SetGlobalSettings(&settings);
    sl::ResetSystemEntryTable();
    sl::gl::EntryPointer(sl::gl::Entry::glDrawArrays) = reinterpret_cast<void*>(&CountingDraw);
    sl::gl::EntryPointer(sl::gl::Entry::glGetIntegerv) = reinterpret_cast<void*>(&Integers);
    sl::ResetShaderPipelineForTesting(sl::InjectionSettings());
    sl::GetStereoState().renderWidth = sl::GetStereoState().renderHeight = 64;
  }
  ~Setup() {
    sl::ResetFrameAnalysisForTesting();
    sl::SetGlobalSettings(nullptr);
    sl::SetExecutableFolderForTesting("");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Setup& Once() {
  static Setup setup;
  return setup;
}

void BM_SystemDraw(benchmark::State& state) {
  Once();
  for (auto _ : state) direct(GL_TRIANGLES, 0, 3);
  benchmark::DoNotOptimize(g_drawn);
}
BENCHMARK(BM_SystemDraw);

void BM_IdleDraw(benchmark::State& state) {
  Once();
  sl::ResetFrameAnalysisForTesting();
  for (auto _ : state) glDrawArrays(GL_TRIANGLES, 0, 3);
  benchmark::DoNotOptimize(g_drawn);
}
BENCHMARK(BM_IdleDraw);

// Pairs of 1000 draws; writing each pair's folder is left out of the time.
void BM_RecordedDraw(benchmark::State& state) {
  Once();
  constexpr int kDrawsPerPair = 1000;
  auto start = [] {
    sl::RequestFrameAnalysis();
    sl::FrameAnalysisAtEyeEnd(2);
  };
  start();
  int drawn = 0;
  for (auto _ : state) {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (++drawn % kDrawsPerPair == 0) {
      state.PauseTiming();
      sl::FrameAnalysisAtEyeEnd(1);
      sl::FrameAnalysisAtEyeEnd(2);
      start();
      state.ResumeTiming();
    }
  }
  sl::FrameAnalysisAtEyeEnd(1);  // after the timed loop
  sl::FrameAnalysisAtEyeEnd(2);
  benchmark::DoNotOptimize(g_drawn);
}
BENCHMARK(BM_RecordedDraw);

void PrintRatios(const sl::bench::Times& times) {
  using sl::bench::TimeOf;
  const double system = TimeOf(times, "BM_SystemDraw"), idle = TimeOf(times, "BM_IdleDraw"),
               recorded = TimeOf(times, "BM_RecordedDraw");
  if (system > 0 && idle > 0)
    std::printf("idle draw/system draw time ratio: %.2f (%.2f ns vs %.2f ns, %.2f ns more per draw)\n",
                idle / system, idle, system, idle - system);
  if (system > 0 && recorded > 0)
    std::printf("recorded draw/system draw time ratio: %.1f (%.0f ns vs %.2f ns)\n", recorded / system, recorded,
                system);
}

}  // namespace

int main(int argc, char** argv) { return sl::bench::RunWithRatios(argc, argv, &PrintRatios); }
