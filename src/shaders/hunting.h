#pragma once
// Shader hunting for fixers (developer mode): the NUMPAD keys step through the shader registry,
// the selected program is drawn without the stereo offset ("view as 2D") or not at all, a range
// of program ids can be treated alike, pair files are swapped into programs after they link,
// and an edited text can be recompiled into its program while the game runs.
//
// Threads: the four Select* operations run on the DevKeyboard thread; everything else on the
// game's rendering thread (the overlay included). The selection and the disabling switches
// (ShaderPipeline::DisableSelected and the range, pipeline.h) are single atomic values: read
// them with load() or by conversion and write them with store() or "=" from any thread
// (copy to a local for an ImGui widget and store it back).

#include <atomic>
#include <cstdint>
#include <string>

namespace sl {

struct ProgramRecord;

enum class HuntedShader : uint8_t { Vertex = 0, Pixel = 1 };

// The NUMPAD selection, process-wide.
struct HuntingState {
  std::atomic<int32_t> SelectedVertexProgram{-1};  // program of the record chosen with the vertex keys
  std::atomic<int32_t> SelectedPixelProgram{-1};   // program of the record chosen with the pixel keys
  // Which of the two is the current selection: set by the vertex keys / the pixel keys.
  std::atomic<HuntedShader> HuntedType{HuntedShader::Vertex};
  std::atomic<int32_t> VertexSearchIndex{0};  // registry position of the vertex selection
  std::atomic<int32_t> PixelSearchIndex{0};   // registry position of the pixel selection
  // Set by the keys; the shader manager window clears it once it showed the new selection.
  std::atomic<bool> SelectionChanged{false};
};
HuntingState& GetHuntingState();

// NUMPAD5, NUMPAD4, NUMPAD2, NUMPAD1. Next: from the index + 1 forward to the first record of
// the type; a walk that reaches the last position stops there whatever its type. Previous: the
// same backward, stopping at position 0. An index already at the end (or out of range) is only
// clamped: nothing is selected. Each selection writes one log line with the program, the type,
// the CRC and the dump file name of the selected record.
void SelectNextVertex();
void SelectPreviousVertex();
void SelectNextPixel();
void SelectPreviousPixel();

// A program that draws nothing, made on first use (rendering thread, a context current).
uint32_t GetDummyProgram();

// At glUseProgram: true when DisableSelected is on and `program` is either selected program;
// the caller then makes the dummy program current instead.
bool IsDisabledAtUse(uint32_t program);

// Developer mode, after the stereo uniforms of `record.program` were sent: separation and
// convergence 0 inside the enabled range (the dummy program current when RangeDisable is on),
// and separation 0 for the current selection while DisableSelected is off.
void HuntingOverrides(const ProgramRecord& record);

// Asks for `program` to be rebuilt with `text` as its shader of `type` (GL_VERTEX_SHADER,
// GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER; an empty text recompiles the registry's source).
// Any thread; a newer request replaces a pending one. Served by ServeRecompileRequest.
void RequestRecompile(uint32_t program, uint32_t type, const std::string& text);
// Whether a request waits to be served.
bool IsRecompilePending();

// Called by the glUseProgram replacements in developer mode: once the presenter is ready and
// the registry holds a record of the request's program and type, compiles the text into the
// program (creating the shaders the link step removed, re-applying the recorded attribute and
// fragment-output bindings), links it and clears the request. OpenGL state is put back after.
void ServeRecompileRequest();

// Called after every link of the game: each pair file whose two CRCs are in the registry (same
// program) is compiled with the other shader of that program and linked into it, once.
void ShaderPairSwap();

// Selection, request and dummy program back to their initial values.
void ResetHuntingForTesting();

}  // namespace sl
