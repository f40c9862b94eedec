#pragma once
// What a vertex or fragment shader is finally given: the configured injection; the automatic
// one when that does not compile (or, with AutoInjection, when the configured points left a
// vertex shader that writes gl_Position unchanged); the game's own text when neither compiles.
// Compiling is the caller's: the driver at attach, glslangValidator in shaderfix.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shaders/auto_injection.h"
#include "shaders/injection.h"
#include "shaders/injection_settings.h"

namespace sl {

enum class ChainStep { Configured, Automatic, Unchanged };

// "configured", "automatic", "unchanged".
const char* ChainStepName(ChainStep step);

struct CompileOutcome {
  bool compiled = false;
  std::string message;  // the compiler's log
};

// Compiles one candidate text as the shader being attached. The last text handed to it is
// always the one the chain returns, so a caller that keeps its last object keeps the right one.
using CompileCandidate = std::function<CompileOutcome(const std::string& text)>;

struct ChainFailure {
  ChainStep step;
  std::string message;  // the compiler's log, or why the step's text was not used
  bool compileError = true;  // false: the text was not tried, `message` says why
};

struct ChainResult {
  InjectionResult configured;  // the configured injection, whose text the CRC rules name
  ChainStep step = ChainStep::Configured;
  std::string text;              // the text given to the shader
  bool compiled = true;          // that text compiled (true when there was no compiler to ask)
  bool unchangedByPoints = false;  // automatic chosen because the configured points changed nothing
  // The configured points changed only comments, quoted texts or disabled blocks: no stereo.
  bool pointsOnlyInDeadCode = false;
  StereoUniformNames names;      // the uniform names `text` uses
  std::vector<ChainFailure> failures;  // every candidate that did not compile, in order
};

// `compile` may be empty: then nothing falls back on a compile failure.
ChainResult RunInjectionChain(InjectionStage stage, std::string_view gameText, uint32_t program,
                              const InjectionSettings& settings, ShaderMarkerCounter& markers,
                              const CompileCandidate& compile);

// One log line per failed step, and the line naming the step that was attached in the end.
std::string ChainFailureLine(const char* typeWord, uint32_t program, const std::string& crcText,
                             const ChainFailure& failure);
std::string ChainResultLine(const char* typeWord, uint32_t program, const std::string& crcText,
                            const ChainResult& result);

}  // namespace sl
