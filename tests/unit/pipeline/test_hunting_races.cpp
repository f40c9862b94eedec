// The hunting state between threads: the DevKeyboard thread steps through the registry while
// the rendering thread appends to it, tests the selection at every use and asks for and checks
// recompiles, and the overlay's switches change under them. Also built alone under
// ThreadSanitizer (see tests/tsan), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gl/gl_constants.h"
#include "settings/settings.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"

namespace sl {
namespace {

TEST(HuntingRaces, KeysStepThroughTheRegistryWhileTheRenderingThreadAppendsAndReads) {
  WrapperSettings settings;  // developer mode off: no log files from the threads
  SetGlobalSettings(&settings);
  InjectionSettings injection;
  injection.Enable = true;
  ResetShaderPipelineForTesting(injection);
  ResetHuntingForTesting();
  ShaderPipeline& pipeline = GetShaderPipeline();
  HuntingState& state = GetHuntingState();

  std::atomic<bool> done{false};
  std::thread keys([&] {  // the DevKeyboard thread
    for (unsigned i = 0; !done; ++i) {
      switch (i % 4) {
        case 0: SelectNextVertex(); break;
        case 1: SelectNextPixel(); break;
        case 2: SelectPreviousPixel(); break;
        default: if (i % 64 == 3) SelectPreviousVertex();
      }
    }
  });
  std::thread editor([&] {  // switches and requests from another thread
    for (unsigned i = 0; !done; ++i) {
      pipeline.DisableSelected = (i & 1) != 0;
      pipeline.RangeEnabled = (i & 2) != 0;
      RequestRecompile(i, GL_FRAGMENT_SHADER, "text");
      state.SelectionChanged = false;
    }
  });
  constexpr int kRecords = 3000;
  int disabled = 0;
  for (int i = 0; i < kRecords; ++i) {  // the rendering thread
    const uint32_t type = i % 3 ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    pipeline.registry.Append(ShaderRecord{uint32_t(i), 0, uint32_t(i), type, "", "", ""});
    disabled += IsDisabledAtUse(static_cast<uint32_t>(state.SelectedVertexProgram.load()));
    (void)IsRecompilePending();
  }
  done = true;
  keys.join();
  editor.join();
  // However the threads met: -1 (an empty registry at a forward step) up to the last position.
  EXPECT_GE(state.VertexSearchIndex.load(), -1);
  EXPECT_LT(state.VertexSearchIndex.load(), kRecords);
  EXPECT_LT(state.SelectedPixelProgram.load(), kRecords);
  EXPECT_LE(disabled, kRecords);
  ResetHuntingForTesting();
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
