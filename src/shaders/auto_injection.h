#pragma once
// Automatic stereo injection: a small GLSL-aware pass (comments, preprocessor lines, braces and
// statements; no full parser) for shaders the configured text points miss. It declares the
// stereo uniforms where GLSL allows declarations and shifts gl_Position at every exit of main,
// whatever form the game's writes take. One pass over the text; no GL calls.

#include <string>
#include <string_view>

#include "shaders/injection_settings.h"

namespace sl {

enum class InjectionStage { Vertex, Pixel };

// The names the injected text uses for the stereo uniforms. They are the usual ones unless the
// shader already uses a name for something else, which then gets a numbered variant.
struct StereoUniformNames {
  std::string enabled = "g_vertexEnabled";  // g_pixelEnabled in fragment shaders
  std::string eye = "g_eye";
  std::string separation = "g_eye_separation";
  std::string convergence = "g_convergence";
  std::string customParams = "g_custom_params";
  std::string screenInfo = "g_screeninfo";
  bool Renamed() const;
};

// What the injected vertex shader does at each exit of main when no usable VertexStereoString1
// is configured (the sample settings' statement).
inline constexpr std::string_view kBuiltInStereoShift =
    "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);";

struct AutoInjectionResult {
  std::string text;
  bool alreadyStereo = false;   // held the stereo uniforms already: returned unchanged
  bool writesPosition = false;  // vertex shader naming gl_Position outside comments
  int exits = 0;                // exits of main that received the shift (its end and each return)
  // Why the shift could not be put at every exit of main ("" when it could): a vertex shader
  // with such a reason is not stereo, though its text may compile.
  std::string unplaced;
  StereoUniformNames names;
};

// The shift statement the automatic injection puts at each exit: VertexStereoString1 when it is
// configured as an inserted statement (a replaced text is not a statement of its own), else the
// built-in one.
std::string AutoStereoShift(const InjectionSettings& settings);

AutoInjectionResult AutoInjectStereo(InjectionStage stage, std::string_view text,
                                     const InjectionSettings& settings);

// The stereo names a finished text declares (a replacement file, a rewritten text): a usual
// name when it is declared, else a numbered variant of it the text declares, else the usual.
StereoUniformNames StereoNamesDeclaredIn(InjectionStage stage, std::string_view text);

}  // namespace sl
