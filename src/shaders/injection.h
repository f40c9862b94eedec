#pragma once
// Stereo rewrite of GLSL text: texts from the settings are put at user-chosen places and the
// stereo uniforms are declared. No GLSL parsing, no GL calls: text in, text out.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "shaders/injection_settings.h"

namespace sl {

// A shader holding this text was rewritten already (every uniform block contains it).
inline constexpr std::string_view kStereoDetectionText =
    "uniform float g_eye;\nuniform float g_eye_separation;\nuniform float g_convergence;\n";
inline constexpr std::string_view kVertexUniformBlock =
    "uniform float g_vertexEnabled;\nuniform float g_eye;\nuniform float g_eye_separation;\n"
    "uniform float g_convergence;\nuniform vec4 g_custom_params;\nuniform vec4 g_screeninfo;\n";
inline constexpr std::string_view kPixelUniformBlock =
    "uniform float g_pixelEnabled;\nuniform float g_eye;\nuniform float g_eye_separation;\n"
    "uniform float g_convergence;\nuniform vec4 g_custom_params;\nuniform vec4 g_screeninfo;\n";
// GLSL ES: a uniform shared by the vertex and fragment stages must have one precision, and the
// two stages' defaults differ (highp, mediump): the blocks say highp.
inline constexpr std::string_view kStereoDetectionTextEs =
    "uniform highp float g_eye;\nuniform highp float g_eye_separation;\nuniform highp float g_convergence;\n";
inline constexpr std::string_view kVertexUniformBlockEs =
    "uniform highp float g_vertexEnabled;\nuniform highp float g_eye;\nuniform highp float g_eye_separation;\n"
    "uniform highp float g_convergence;\nuniform highp vec4 g_custom_params;\nuniform highp vec4 g_screeninfo;\n";
inline constexpr std::string_view kPixelUniformBlockEs =
    "uniform highp float g_pixelEnabled;\nuniform highp float g_eye;\nuniform highp float g_eye_separation;\n"
    "uniform highp float g_convergence;\nuniform highp vec4 g_custom_params;\nuniform highp vec4 g_screeninfo;\n";

// Whether a text was rewritten already: it holds one of the two detection texts.
bool HoldsStereoUniforms(std::string_view text);

// Numbers the "//Shader Marker N" lines, shared by all shader types and never reset: the shader
// pipeline owns the one a game's shaders are numbered by; tools and tests own their own.
class ShaderMarkerCounter {
 public:
  int64_t Take() { return next_.fetch_add(1); }
  int64_t Peek() const { return next_.load(); }

 private:
  std::atomic<int64_t> next_{0};
};

// "//Shader Marker N\n".
std::string ShaderMarkerLine(int64_t number);

struct InjectionResult {
  std::string text;
  bool alreadyStereo = false;  // held the detection text: returned byte for byte unchanged
  bool injected = false;       // at least one injection point was found
  bool pointsChanged = false;  // the injection points changed the text (a find is not a change)
  // They changed what the compiler acts on: not only comments, quoted texts or "#if 0" blocks.
  bool pointsChangedLive = false;
  bool declared = false;       // the uniform block was inserted
  std::array<bool, kInjectionPointCount> pointFound{};  // per injection point, in order
  int uniformPoint = 0;  // number (1..4) of the uniform insertion point used, 0 when none
  // Set when injection or declaration failed and VertexAutoStereoInjectionInfo is on: the
  // caller shows the message in a modal box with this caption and writes it to the log.
  std::string failureMessage;
  std::string failureCaption;
};

// `program` only goes into the failure message.
InjectionResult InjectVertexStereo(std::string_view text, uint32_t program,
                                   const InjectionSettings& settings, ShaderMarkerCounter& markers);
InjectionResult InjectPixelStereo(std::string_view text, uint32_t program,
                                  const InjectionSettings& settings, ShaderMarkerCounter& markers);

// Compute shaders get only the marker line, and only with GenerateUniqueCRC32.
std::string MarkComputeShader(std::string_view text, const InjectionSettings& settings,
                              ShaderMarkerCounter& markers);

// One injection point over the whole text, as an in-place "find, edit, search on" loop would do
// it, in time linear in the text. An empty point is skipped (it would match everywhere).
// Returns whether the point was found; `changed` (when given) is set when the text changed.
bool ApplyInjectionPoint(std::string& text, std::string_view point, std::string_view stereo,
                         InjectionOperation operation, bool* changed = nullptr);

// Inserts `block` after the line holding the first uniform insertion point found (the first
// point in order that occurs wins). Returns the number (1..4) of that point, 0 when none was.
int DeclareStereoUniforms(std::string& text,
                           const std::array<std::string, kUniformInjectionCount>& points,
                           std::string_view block);

}  // namespace sl
