// Injection time against shader size, with an injection point every third line.
#include <benchmark/benchmark.h>

#include <string>

#include "shaders/auto_injection.h"
#include "shaders/injection.h"
#include "unit/shaders/injection_reference.h"

namespace {

std::string MakeShader(size_t size) {
  std::string text = "#version 330\nin vec4 p;\nuniform mat4 m;\nvoid main() {\n";
  for (int i = 0; text.size() < size; ++i)
    text += i % 3 ? "  v" + std::to_string(i) + " = a * b + c;\n" : "  gl_Position = m * p;\n";
  text += "}\n";
  return text;
}

sl::InjectionSettings MakeSettings(sl::InjectionOperation operation) {
  sl::InjectionSettings s;
  s.uniformInjections = {"#version", "NULL", "NULL", "NULL"};
  s.vertex.injectionPoints[0] = "gl_Position";
  s.vertex.stereoStrings[0] = "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);";
  s.vertex.operations[0] = operation;
  return s;
}

void RunInjection(benchmark::State& state, sl::InjectionOperation operation) {
  const std::string shader = MakeShader(static_cast<size_t>(state.range(0)));
  const sl::InjectionSettings settings = MakeSettings(operation);
  sl::ShaderMarkerCounter markers;
  for (auto _ : state) benchmark::DoNotOptimize(sl::InjectVertexStereo(shader, 1, settings, markers));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.size()));
}

void BM_InjectVertexStereo_Replace(benchmark::State& state) { RunInjection(state, sl::InjectionOperation::Replace); }
void BM_InjectVertexStereo_Insert(benchmark::State& state) { RunInjection(state, sl::InjectionOperation::Insert); }

// The floor: one copy of the text. Its own 1 MB to 10 MB ratio shows what the caches add to
// a purely linear pass on this machine.
void BM_CopyText(benchmark::State& state) {
  const std::string shader = MakeShader(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = shader;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.size()));
}

// The edit-in-place loop the library's output is compared with in the tests, for contrast.
void BM_InPlaceLoop_Replace(benchmark::State& state) {
  const std::string shader = MakeShader(static_cast<size_t>(state.range(0)));
  const sl::InjectionSettings s = MakeSettings(sl::InjectionOperation::Replace);
  for (auto _ : state) {
    std::string text = shader;
    sl::testing::ReferenceApplyInjectionPoint(text, s.vertex.injectionPoints[0], s.vertex.stereoStrings[0],
                                              s.vertex.operations[0]);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.size()));
}

// The automatic injection on the same shaders: scanning, the uniforms and the shift at the end
// of main; and on a main with an early return every third line, each of which gets the shift.
void BM_AutoInjectStereo(benchmark::State& state) {
  const std::string shader = MakeShader(static_cast<size_t>(state.range(0)));
  const sl::InjectionSettings settings = MakeSettings(sl::InjectionOperation::Insert);
  for (auto _ : state)
    benchmark::DoNotOptimize(sl::AutoInjectStereo(sl::InjectionStage::Vertex, shader, settings));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.size()));
}

void BM_AutoInjectStereo_Returns(benchmark::State& state) {
  std::string shader = "#version 330\nin vec4 p;\nuniform int k;\nvoid main() {\n  gl_Position=p;\n";
  for (int i = 0; shader.size() < static_cast<size_t>(state.range(0)); ++i)
    shader += i % 3 ? "  gl_Position.y += 1.0;\n" : "  if (k == " + std::to_string(i) + ") return;\n";
  shader += "}\n";
  const sl::InjectionSettings settings = MakeSettings(sl::InjectionOperation::Insert);
  for (auto _ : state)
    benchmark::DoNotOptimize(sl::AutoInjectStereo(sl::InjectionStage::Vertex, shader, settings));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.size()));
}

}  // namespace

BENCHMARK(BM_AutoInjectStereo)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoInjectStereo_Returns)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectVertexStereo_Replace)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectVertexStereo_Insert)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyText)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlaceLoop_Replace)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
