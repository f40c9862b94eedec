#include "shaders/injection_chain.h"

#include <utility>

namespace sl {

const char* ChainStepName(ChainStep step) {
  switch (step) {
    case ChainStep::Configured: return "configured";
    case ChainStep::Automatic: return "automatic";
    case ChainStep::Unchanged: return "unchanged";
  }
  return "unchanged";
}

ChainResult RunInjectionChain(InjectionStage stage, std::string_view gameText, uint32_t program,
                              const InjectionSettings& settings, ShaderMarkerCounter& markers,
                              const CompileCandidate& compile) {
  ChainResult r;
  const bool vertex = stage == InjectionStage::Vertex;
  r.configured = vertex ? InjectVertexStereo(gameText, program, settings, markers)
                        : InjectPixelStereo(gameText, program, settings, markers);
  if (!vertex) r.names.enabled = "g_pixelEnabled";
  const std::string* lastCompiled = nullptr;

  // Gives `text` to the compiler; true when it is the one to keep.
  auto attempt = [&](ChainStep step, const std::string& text) {
    if (text == gameText) step = ChainStep::Unchanged;
    r.step = step;
    r.text = text;
    if (!compile) return true;
    if (lastCompiled && *lastCompiled == text) return false;  // failed a moment ago already
    CompileOutcome outcome = compile(text);
    lastCompiled = &text;
    if (outcome.compiled) return true;
    // The game's text may come round twice (as an unchanged configured result, then last).
    if (step != ChainStep::Unchanged || r.failures.empty() || r.failures.front().step != ChainStep::Unchanged)
      r.failures.push_back({step, std::move(outcome.message)});
    return false;
  };

  const bool mayAutomate = !r.configured.alreadyStereo;
  AutoInjectionResult automatic;
  bool automated = false;
  auto automate = [&]() -> const AutoInjectionResult& {
    if (!automated) automatic = AutoInjectStereo(stage, gameText, settings);
    automated = true;
    return automatic;
  };

  if (vertex && settings.AutoInjection && mayAutomate && !r.configured.pointsChanged &&
      automate().writesPosition) {
    r.unchangedByPoints = true;
  } else if (mayAutomate && r.configured.pointsChanged && !r.configured.pointsChangedLive) {
    // Found only in a comment, a quoted text or an "#if 0" block: compiles, shifts nothing.
    r.pointsOnlyInDeadCode = true;
    r.failures.push_back({ChainStep::Configured,
                          "its stereo code lands only in comments, quoted texts or disabled blocks", false});
  } else if (attempt(ChainStep::Configured, r.configured.text)) {
    return r;
  }
  if (mayAutomate && (r.unchangedByPoints || r.pointsOnlyInDeadCode || compile)) {
    const AutoInjectionResult& a = automate();
    if (a.writesPosition && !a.unplaced.empty()) {
      // Text that compiles but misses an exit of main would be reported as stereo.
      r.failures.push_back({ChainStep::Automatic, "it cannot shift gl_Position at every exit of main: " + a.unplaced,
                            false});
    } else if (attempt(ChainStep::Automatic, a.text)) {
      if (r.step == ChainStep::Automatic) r.names = automatic.names;
      return r;
    }
  }
  // The game's own text: the game renders as it does without the library.
  const std::string game(gameText);
  r.compiled = attempt(ChainStep::Unchanged, game);
  return r;
}

std::string ChainFailureLine(const char* typeWord, uint32_t program, const std::string& crcText,
                             const ChainFailure& failure) {
  const char* what = failure.step == ChainStep::Configured  ? "configured injection"
                     : failure.step == ChainStep::Automatic ? "automatic injection"
                                                            : "game's own text";
  // A driver's log usually ends in a line feed: the log line ends the message itself.
  const size_t end = failure.message.find_last_not_of(" \t\r\n");
  return std::string(typeWord) + " Shader of program " + std::to_string(program) + ", CRC32 " + crcText +
         ": the " + what + (failure.compileError ? " does not compile: " : " is not used: ") +
         failure.message.substr(0, end == std::string::npos ? 0 : end + 1);
}

std::string ChainResultLine(const char* typeWord, uint32_t program, const std::string& crcText,
                            const ChainResult& result) {
  std::string line = std::string(typeWord) + " Shader of program " + std::to_string(program) + ", CRC32 " +
                     crcText + ": ";
  if (result.step == ChainStep::Automatic)
    line += result.unchangedByPoints    ? "the configured points changed nothing, attached the automatic injection"
            : result.pointsOnlyInDeadCode ? "the configured points changed only comments or disabled code, attached "
                                            "the automatic injection"
                                          : "attached the automatic injection";
  else
    line += "attached the game's own text";
  return line;
}

}  // namespace sl
