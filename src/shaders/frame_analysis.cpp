/*
 * Records every draw of one stereo pair into a folder and draws the hunted program in flashing
 * magenta. FrameAnalysisAtEyeEnd drives it: a request taken after a right eye calls Start, which
 * makes the folder and sets recording. Each draw then goes through WatchedDraw: BeforeRecordedDraw
 * builds an AnalysedDraw, the draw is made plainly or highlighted, and AfterRecordedDraw takes the
 * optional per-draw picture. At each eye end FinishEye captures the last framebuffer object and
 * the window, and after the right eye Finish writes frame.json and index.html. All of this shares
 * the one Analysis returned by State(), where shaders per program and textures already pictured
 * are cached for the length of a recording.
 */
#include "shaders/frame_analysis.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "gl/gl_constants.h"
#include "gl_dispatch.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "shaders/frame_pictures.h"
#include "shaders/frame_report.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace detail {
// Written only by FrameAnalysisAtEyeEnd and ResetFrameAnalysisForTesting: true while recording or
// while the highlight is active.
std::atomic<bool> g_drawWatched{false};
}

namespace {

constexpr int kTextureUnits = 8;    // the units whose 2D bindings a draw lists
// HighlightNow turns this into the flash: pairs 0 to 3 on, 4 to 7 off, 8 to 11 on again.
constexpr uint32_t kFlashPairs = 4; // the highlight flashes on and off every this many pairs

// The target the most recent recorded draw went to, kept so its pictures can be taken when drawing
// moves elsewhere or the eye ends; `any` stays false until a draw is recorded.
struct LastTarget {
  bool any = false;
  uint32_t framebuffer = 0;
  int lastDraw = -1;
  // x, y, width, height as glGetIntegerv(GL_VIEWPORT) gives them; CaptureTarget takes x+width by
  // y+height as the picture size.
  int viewport[4] = {};
};

// The shaders of one program as the registry knows them, looked up once per recording.
struct ProgramShaders {
  AnalysedShader vertex, fragment;
  // Only textures bound to these units get a picture in Textures.
  std::set<int> samplerUnits;
};

struct Analysis {
  // Set by RequestFrameAnalysis and consumed by an exchange after a right eye, so two requests
  // before that swap start one recording.
  std::atomic<bool> requested{false};
  std::atomic<int> highlight{-1};  // -1 until HuntingHighlight was read, then 0 or 1
  uint32_t pairs = 0;  // right eyes seen: the flash's clock, the same for both eyes of a pair

  std::atomic<bool> recording{false};
  void* context = nullptr;  // the stereo window's context: draws of other contexts are not recorded
  // 1 while the left eye is recorded, 2 for the right; an eye end that does not match it means the
  // pair was interrupted.
  int eye = 0;
  AnalysisFolder folder;
  FrameAnalysisRecord record;
  // Keyed by program name; cleared at Start and Finish, so each program's shader files are written
  // once per recording.
  std::map<uint32_t, ProgramShaders> programs;
  // Names of textures already pictured: each texture is written once even when many draws sample
  // it.
  std::set<uint32_t> texturesTaken;
  // (eye, framebuffer) to its index in record.targets, so a later capture of the same target
  // replaces the earlier one.
  std::map<std::pair<int, uint32_t>, size_t> targetIndex;
  LastTarget last;
  // PNG bytes of per-draw pictures so far, compared with FrameAnalysisSizeLimit in
  // AfterRecordedDraw.
  uint64_t drawPictureBytes = 0;
  std::string lastFolder;
  std::string lastName;
  // How many Start calls in a row got the same folder name; the second one gets the suffix "-2".
  int sameSecond = 0;
};

// A function-local static, built on first use from any thread.
Analysis& State() {
  static Analysis state;
  return state;
}

// The target's pictures now (after its last draw so far); a later capture replaces them.
void CaptureTarget(const LastTarget& last, int eye) {
  Analysis& a = State();
  AnalysedTarget target;
  target.eye = eye;
  target.framebuffer = last.framebuffer;
  target.lastDraw = last.lastDraw;
  const StereoState& state = GetStereoState();
  // For a viewport of {0, 0, 1920, 1080} this gives 1920 x 1080; for the window a known render
  // size wins over the viewport.
  int width = last.viewport[0] + last.viewport[2], height = last.viewport[1] + last.viewport[3];
  if (last.framebuffer == 0 && state.renderWidth && state.renderHeight)
    width = static_cast<int>(state.renderWidth), height = static_cast<int>(state.renderHeight);
  // False for a multisampled target or a zero size: the entry is left as it was, and an earlier
  // capture stays.
  if (!TakeTargetPictures(a.folder, width, height, target)) return;
  const auto key = std::make_pair(eye, last.framebuffer);
  auto found = a.targetIndex.find(key);
  if (found == a.targetIndex.end()) {
    a.targetIndex[key] = a.record.targets.size();
    a.record.targets.push_back(target);
  } else {
    a.record.targets[found->second] = target;
  }
}

// An unknown program or type leaves `known` false and writes nothing. Single replacements match on
// the CRC and on the type (type 0 matches any); applied pair replacements must match both shaders'
// CRCs and are checked second, so a matching pair overrides a single. The shader's source is
// written under shaders/ on each call, which ShadersOf limits to one per program.
AnalysedShader ShaderOf(const ShaderPipeline& pipeline, uint32_t program, uint32_t type) {
  AnalysedShader s;
  const int index = pipeline.registry.IndexOf(program, type);
  if (index < 0) return s;
  const ShaderRecord record = pipeline.registry.At(static_cast<size_t>(index));
  s.known = true;
  s.crc = record.crc;
  s.dumpName = MakeShaderFileName(program, ShaderTypeName(type), record.crc);
  s.file = "shaders/" + s.dumpName;
  for (const SingleReplacement& r : pipeline.singleReplacements)
    if (r.crc == record.crc && (r.type == type || r.type == 0)) {
      s.replacementName = r.fileName;
      break;
    }
  const uint32_t other = pipeline.registry.OtherTypeCrc(program, type);
  for (const PairReplacement& r : pipeline.pairReplacements)
    if (r.applied && r.type == type &&
        (type == GL_VERTEX_SHADER ? r.vertexCrc == record.crc && r.pixelCrc == other
                                  : r.pixelCrc == record.crc && r.vertexCrc == other)) {
      s.replacementName = r.fileName;
      break;
    }
  State().folder.Write(s.file, record.source);
  return s;
}

// The texture units the program's 2D samplers read.
std::set<int> SamplerUnits(uint32_t program) {
  std::set<int> units;
  auto programiv = gl::glGetProgramiv();
  auto active = gl::glGetActiveUniform();
  auto location = gl::glGetUniformLocation();
  auto uniformiv = gl::glGetUniformiv();
  // Without any of these entry points the set is empty, and no texture of the draw gets a picture.
  if (program == 0 || !programiv || !active || !location || !uniformiv) return units;
  int count = 0;
  programiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    int length = 0, size = 0;
    unsigned type = 0;
    // Names longer than the 255-character buffer are cut, and their location lookup then fails and
    // leaves unit at -1.
    active(program, static_cast<unsigned>(i), sizeof name, &length, &size, &type, name);
    if (type != GL_SAMPLER_2D && type != GL_SAMPLER_2D_SHADOW) continue;
    const int at = location(program, name);
    int unit = -1;
    if (at >= 0) uniformiv(program, at, &unit);
    if (unit >= 0) units.insert(unit);
  }
  return units;
}

// The returned reference stays valid while the map is not cleared, since std::map does not move
// its elements; program 0 gets an empty cached entry without asking the pipeline.
ProgramShaders& ShadersOf(uint32_t program) {
  Analysis& a = State();
  auto found = a.programs.find(program);
  if (found != a.programs.end()) return found->second;
  ProgramShaders shaders;
  if (program != 0) {
    const ShaderPipeline& pipeline = GetShaderPipeline();
    shaders.vertex = ShaderOf(pipeline, program, GL_VERTEX_SHADER);
    shaders.fragment = ShaderOf(pipeline, program, GL_FRAGMENT_SHADER);
    shaders.samplerUnits = SamplerUnits(program);
  }
  return a.programs[program] = shaders;
}

// The first sighting of a texture name takes its picture and adds it to the record; later
// sightings only copy the picture path from the stored entry.
void TakeTexture(AnalysedTexture& t) {
  Analysis& a = State();
  if (!a.texturesTaken.insert(t.name).second) {
    for (const AnalysedTexture& taken : a.record.textures)
      if (taken.name == t.name) t.picture = taken.picture;
    return;
  }
  t.picture = TakeTexturePicture(a.folder, t);
  a.record.textures.push_back(t);
}

// The 2D textures of the first units, sampled ones with their picture (once each).
std::vector<AnalysedTexture> Textures(const std::set<int>& sampled) {
  // The active unit is saved and restored at the end, because each unit is made active in turn to
  // read its binding.
  std::vector<AnalysedTexture> textures;
  auto activeTexture = gl::glActiveTexture();
  if (!activeTexture) return textures;
  const int active = GetInteger(GL_ACTIVE_TEXTURE);
  for (int unit = 0; unit < kTextureUnits; ++unit) {
    activeTexture(static_cast<unsigned>(GL_TEXTURE0 + unit));
    // TakeTexture runs while this unit is active, so TakeTexturePicture reads the texture bound
    // here.
    const int name = GetInteger(GL_TEXTURE_BINDING_2D);
    if (name == 0) continue;
    AnalysedTexture t;
    t.unit = unit;
    t.name = static_cast<uint32_t>(name);
    t.target = GL_TEXTURE_2D;
    int format = 0;
    gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    t.format = static_cast<uint32_t>(format);
    // Textures on units no 2D sampler reads are still listed, but without a picture.
    t.sampled = sampled.count(unit) != 0;
    if (t.sampled) TakeTexture(t);
    textures.push_back(t);
  }
  activeTexture(static_cast<unsigned>(active));
  return textures;
}

int32_t SelectedProgram() {
  const HuntingState& s = GetHuntingState();
  // -1 means nothing is selected for the hunted type.
  return s.HuntedType == HuntedShader::Vertex ? s.SelectedVertexProgram.load() : s.SelectedPixelProgram.load();
}

// Example: with RangeEnabled, range 10 to 20, RangeDisable off and no selection, program 12 gets
// disabled false and drawn2D true, and hunted false.
void HuntingFlags(AnalysedDraw& d) {
  const ShaderPipeline& pipeline = GetShaderPipeline();
  const HuntingState& s = GetHuntingState();
  const int32_t program = static_cast<int32_t>(d.program);
  const int32_t selected = SelectedProgram();
  const bool inRange = pipeline.RangeEnabled && pipeline.RangeStart <= program && program <= pipeline.RangeEnd;
  d.hunted = selected != -1 && program == selected;
  const bool eitherSelected = (s.SelectedVertexProgram != -1 && program == s.SelectedVertexProgram) ||
                              (s.SelectedPixelProgram != -1 && program == s.SelectedPixelProgram);
  d.disabled = (pipeline.DisableSelected && eitherSelected) || (inRange && pipeline.RangeDisable);
  d.drawn2D = !d.disabled && ((!pipeline.DisableSelected && d.hunted) || inRange);
}

// The locations in the program record are -1 for uniforms it does not have; values are read only
// when the draw's program is current, otherwise stereoUniforms is set but the values are left as
// they were.
void StereoValues(AnalysedDraw& d) {
  if (d.program == 0 || !GetShaderPipeline().settings.Enable) return;
  const ProgramRecord& r = ProgramRecordOf(d.program);
  d.stereoUniforms = r.eye != -1 || r.separation != -1 || r.convergence != -1;
  auto get = gl::glGetUniformfv();
  if (!d.stereoUniforms || !get || static_cast<uint32_t>(GetInteger(GL_CURRENT_PROGRAM)) != d.program) return;
  if (r.eye != -1) get(d.program, r.eye, &d.eyeFactor);
  if (r.separation != -1) get(d.program, r.separation, &d.separation);
  if (r.convergence != -1) get(d.program, r.convergence, &d.convergence);
}

const char* CallName(DrawKind kind) {
  switch (kind) {
    case DrawKind::kArrays: return "glDrawArrays";
    case DrawKind::kElements: return "glDrawElements";
    // The default case serves kElementsBaseVertex.
    default: return "glDrawElementsBaseVertex";
  }
}

// The program the game made current: the dummy program stands for a disabled one.
uint32_t GameProgram() {
  const uint32_t current = static_cast<uint32_t>(GetInteger(GL_CURRENT_PROGRAM));
  const uint32_t dummy = GetShaderPipeline().dummyProgram;
  return dummy != 0 && current == dummy ? GameProgramHere() : current;
}

// d.index is the position in record.draws, so indices count on from the left eye into the right.
// The previous framebuffer object is captured when drawing leaves it, before the game can draw
// over it; the window is captured only in FinishEye.
void BeforeRecordedDraw(const DrawCall& call, uint32_t program, bool highlighted) {
  Analysis& a = State();
  AnalysedDraw d;
  d.index = static_cast<int>(a.record.draws.size());
  d.eye = a.eye;
  d.call = CallName(call.kind);
  d.mode = call.mode;
  d.first = call.first;
  d.count = call.count;
  d.indexType = call.indexType;
  d.baseVertex = call.baseVertex;
  d.program = program;
  d.highlighted = highlighted;
  // Without framebuffer entry points every draw counts as a window draw.
  d.framebuffer = HasFramebuffers() ? static_cast<uint32_t>(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING)) : 0;
  // The target drawn before this one is finished for now: its picture before it changes.
  if (a.last.any && a.last.framebuffer != d.framebuffer && a.last.framebuffer != 0) CaptureTarget(a.last, a.eye);
  if (d.framebuffer != 0) {
    d.color = AttachmentOf(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    d.depth = AttachmentOf(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT);
  } else {
    d.color.type = d.depth.type = GL_FRAMEBUFFER_DEFAULT;
  }
  const ProgramShaders& shaders = ShadersOf(program);
  d.vertex = shaders.vertex;
  d.fragment = shaders.fragment;
  StereoValues(d);
  HuntingFlags(d);
  d.textures = Textures(shaders.samplerUnits);
  gl::glGetIntegerv()(GL_VIEWPORT, d.viewport);
  d.scissorTest = gl::glIsEnabled()(GL_SCISSOR_TEST) != 0;
  gl::glGetIntegerv()(GL_SCISSOR_BOX, d.scissor);
  // The target this draw went to becomes the one a later draw or FinishEye captures.
  a.last.any = true;
  a.last.framebuffer = d.framebuffer;
  a.last.lastDraw = d.index;
  std::copy(d.viewport, d.viewport + 4, a.last.viewport);
  a.record.draws.push_back(std::move(d));
}

// FrameAnalysisEveryDraw: the target's colour after the draw, until the size limit.
void AfterRecordedDraw() {
  Analysis& a = State();
  const WrapperSettings& settings = CurrentSettings();
  if (!settings.FrameAnalysisEveryDraw || a.record.sizeLimitReached || a.record.draws.empty()) return;
  AnalysedDraw& d = a.record.draws.back();
  // The check comes before the picture, so the picture that crosses the limit is still taken and
  // the next draw stops. Example: 200 MB gives 209715200 bytes; a negative limit becomes 0 and
  // stops at the first draw. sizeLimitReached makes the log appear once.
  const double limit = std::max(static_cast<double>(settings.FrameAnalysisSizeLimit), 0.0) * 1024.0 * 1024.0;
  if (static_cast<double>(a.drawPictureBytes) >= limit) {
    a.record.sizeLimitReached = true;
    WriteLog("Frame analysis: FrameAnalysisSizeLimit (%g MB) reached at draw %d; later draws have no picture",
             static_cast<double>(settings.FrameAnalysisSizeLimit), d.index);
    return;
  }
  const StereoState& state = GetStereoState();
  d.picture = TakeDrawPicture(a.folder, d, static_cast<int>(state.renderWidth), static_cast<int>(state.renderHeight),
                              a.drawPictureBytes);
}

bool HighlightOn() {
  Analysis& a = State();
  int unread = -1;
  // The first reader stores the setting; after that the value only changes through
  // ToggleHuntingHighlight or the reset.
  a.highlight.compare_exchange_strong(unread, CurrentSettings().HuntingHighlight ? 1 : 0);
  return a.highlight == 1;
}

bool HighlightActive() { return HighlightOn() && CurrentSettings().DevMode && GetShaderPipeline().settings.Enable; }

bool HighlightNow(uint32_t program) {
  const Analysis& a = State();
  // pairs only grows after a right eye, so both eyes of a pair flash alike.
  if ((a.pairs / kFlashPairs) % 2 != 0 || !HighlightActive()) return false;
  const int32_t selected = SelectedProgram();
  return selected != -1 && static_cast<int32_t>(program) == selected;
}

// The hunted program's pixels in magenta: once black through the logic op, then red and blue
// set where that pass left its depth. Only the colour's way to the target changes.
void HighlightDraw(const DrawCall& call) {
  const bool logicOp = gl::glIsEnabled()(GL_COLOR_LOGIC_OP) != 0;
  const int logicMode = GetInteger(GL_LOGIC_OP_MODE), depthFunc = GetInteger(GL_DEPTH_FUNC);
  // The defaults are kept if glGetBooleanv writes nothing.
  unsigned char mask[4] = {1, 1, 1, 1}, depthMask = 1;
  gl::glGetBooleanv()(GL_COLOR_WRITEMASK, mask);
  gl::glGetBooleanv()(GL_DEPTH_WRITEMASK, &depthMask);
  gl::glEnable()(GL_COLOR_LOGIC_OP);
  // GL_CLEAR writes zero to each channel, so the first pass paints the program's pixels black and
  // writes depth as the game set.
  gl::glLogicOp()(GL_CLEAR);
  ForwardDraw(call);
  gl::glLogicOp()(GL_SET);
  // GL_SET writes ones, and only into red and blue; mask[0] and mask[2] keep the game's own red
  // and blue masks. Depth writes stay off so the second pass leaves the first pass's depth.
  gl::glColorMask()(mask[0], 0, mask[2], 0);
  gl::glDepthMask()(0);
  // The second pass lands on the first's depth.
  if (depthFunc == GL_LESS) gl::glDepthFunc()(GL_LEQUAL);
  if (depthFunc == GL_GREATER) gl::glDepthFunc()(GL_GEQUAL);
  ForwardDraw(call);
  // Every changed state is put back, logic op enabled only if it was before.
  gl::glDepthFunc()(static_cast<unsigned>(depthFunc));
  gl::glDepthMask()(depthMask);
  gl::glColorMask()(mask[0], mask[1], mask[2], mask[3]);
  gl::glLogicOp()(static_cast<unsigned>(logicMode));
  if (!logicOp) gl::glDisable()(GL_COLOR_LOGIC_OP);
}

// Recording starts after a right eye, so eye is set to 1 for the left eye that follows. The
// subfolders are made together; if any fails nothing is recorded and no state changes.
void Start() {
  Analysis& a = State();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // Two recordings within one second get folders of their own.
  std::string name = FrameAnalysisFolderName(local);
  a.sameSecond = name == a.lastName ? a.sameSecond + 1 : 1;
  a.lastName = name;
  if (a.sameSecond > 1) name += "-" + std::to_string(a.sameSecond);
  const std::string folder = ExecutableFolder() + "/" + name;
  bool made = MakeFolder(folder);
  for (const char* sub : {"/targets", "/textures", "/shaders", "/draws"}) made = made && MakeFolder(folder + sub);
  if (!made) {
    WriteLog("Frame analysis: the folder %s could not be created; nothing recorded", folder.c_str());
    return;
  }
  // Draws are recorded only on this context, which WatchedDraw compares.
  a.context = gl::wglGetCurrentContext()();
  a.eye = 1;
  a.folder = AnalysisFolder();
  a.folder.path = folder;
  a.record = FrameAnalysisRecord();
  a.record.folderName = name;
  a.record.sizeLimitMB = CurrentSettings().FrameAnalysisSizeLimit;
  a.programs.clear();
  a.texturesTaken.clear();
  a.targetIndex.clear();
  a.last = LastTarget();
  a.drawPictureBytes = 0;
  a.recording = true;  // last: a draw on another thread sees the rest set
  WriteLog("Frame analysis: recording the next pair into %s", folder.c_str());
}

// The eye's window picture, and the framebuffer object drawn last if it was not the window.
void FinishEye(int eye) {
  Analysis& a = State();
  if (a.last.any && a.last.framebuffer != 0) CaptureTarget(a.last, eye);
  LastTarget window;
  window.any = true;
  window.lastDraw = -1;
  for (const AnalysedDraw& d : a.record.draws)
    if (d.eye == eye && d.framebuffer == 0) {
      window.lastDraw = d.index;
      std::copy(d.viewport, d.viewport + 4, window.viewport);
    }
  CaptureTarget(window, eye);
  a.last = LastTarget();
}

void Finish() {
  Analysis& a = State();
  // Cleared first so draws from now on are not recorded.
  a.recording = false;
  const std::string executable = ExecutableFolder();
  // "C:/Games/Foo" gives "Foo"; with no separator find_last_of gives npos, npos+1 wraps to 0 and
  // the whole string is kept.
  a.record.gameFolder = executable.substr(executable.find_last_of("/\\") + 1);
  a.folder.Write("frame.json", FrameJson(a.record));
  a.folder.Write("index.html", FrameIndexHtml(a.record, FrameIndexTemplate()));
  if (a.folder.failures)
    WriteLog("Frame analysis: %s could not be written (%d files in all)", a.folder.firstFailure.c_str(),
             a.folder.failures);
  WriteLog("Frame analysis written to %s: %d draws, %d render-target pictures, %d textures", a.folder.path.c_str(),
           static_cast<int>(a.record.draws.size()), static_cast<int>(a.record.targets.size()),
           static_cast<int>(a.record.textures.size()));
  a.lastFolder = a.folder.path;
  // Textures taken and the target index are left until the next Start clears them.
  a.record = FrameAnalysisRecord();
  a.programs.clear();
}

}  // namespace

void ForwardDraw(const DrawCall& call) {
  switch (call.kind) {
    case DrawKind::kArrays:
      gl::glDrawArrays()(call.mode, call.first, call.count);
      break;
    case DrawKind::kElements:
      gl::glDrawElements()(call.mode, call.count, call.indexType, call.indices);
      break;
    case DrawKind::kElementsBaseVertex:
      // Without this entry point the draw is not made.
      if (auto draw = gl::glDrawElementsBaseVertex())
        draw(call.mode, call.count, call.indexType, call.indices, call.baseVertex);
      break;
  }
}

// Failures while recording are caught so the draw itself is always made, and the picture after the
// draw is taken only for a draw recorded before it. The highlight decision does not depend on
// recording.
void WatchedDraw(const DrawCall& call) {
  Analysis& a = State();
  bool highlight = false, recorded = false;
  try {
    const uint32_t program = GameProgram();
    highlight = HighlightNow(program);
    recorded = a.recording && gl::wglGetCurrentContext()() == a.context;
    if (recorded) BeforeRecordedDraw(call, program, highlight);
  } catch (...) {
  }
  if (highlight)
    HighlightDraw(call);
  else
    ForwardDraw(call);
  try {
    if (recorded) AfterRecordedDraw();
  } catch (...) {
  }
}

void RequestFrameAnalysis() {
  if (CurrentSettings()._3DPostEffect) {
    // Depth3D makes both eyes from one frame of the game's: there is no pair of frames.
    WriteLog("Frame analysis: not offered with 3DPostEffect; nothing recorded");
    return;
  }
  // exchange returns true when a request is already waiting, so repeated requests log nothing
  // more.
  if (State().requested.exchange(true)) return;
  WriteLog("Frame analysis requested: the next stereo pair is recorded");
}

void ToggleHuntingHighlight() {
  // HighlightOn first stores the setting, so the toggle flips the effective state, not the unread
  // -1.
  const bool on = !HighlightOn();  // the setting read first
  State().highlight = on ? 1 : 0;
  WriteLog("Hunting highlight %s", on ? "on" : "off");
}

bool HuntingHighlightOn() { return HighlightOn(); }

// Trace of a recording: a request during a frame; at the end of eye 2 Start sets eye to 1; the
// left draws are recorded; at eye 1 FinishEye(1) and eye becomes 2; at eye 2 FinishEye(2) and
// Finish. If eye 2 ends while eye is still 1, recording stops, the request is put back, and the
// same call starts a new recording. Any exception stops the recording. DrawWatched is set last,
// for the next frame.
void FrameAnalysisAtEyeEnd(int eye) {
  Analysis& a = State();
  try {
    if (a.recording && eye != a.eye) {
      // A rebuild of the presenter started the pair again: record the next one whole.
      WriteLog("Frame analysis: the pair was interrupted; recording the next one");
      a.recording = false;
      a.requested = true;
    }
    if (a.recording) {
      FinishEye(eye);
      if (eye == 1)
        a.eye = 2;
      else
        Finish();
    } else if (eye == 2 && a.requested.exchange(false)) {
      Start();
    }
  } catch (...) {
    a.recording = false;
    WriteLog("Frame analysis: stopped by an error; the folder %s may be incomplete", a.folder.path.c_str());
  }
  if (eye == 2) ++a.pairs;
  detail::g_drawWatched = a.recording || HighlightActive();
}

std::string LastFrameAnalysisFolder() { return State().lastFolder; }
bool FrameAnalysisRecording() { return State().recording; }

// Clears the flag and the state the tests read; drawPictureBytes and the folder are set again by
// the next Start.
void ResetFrameAnalysisForTesting() {
  Analysis& a = State();
  a.requested = false;
  a.highlight = -1;
  a.pairs = 0;
  a.recording = false;
  a.eye = 0;
  a.record = FrameAnalysisRecord();
  a.programs.clear();
  a.texturesTaken.clear();
  a.targetIndex.clear();
  a.last = LastTarget();
  a.lastFolder.clear();
  a.lastName.clear();
  a.sameSecond = 0;
  detail::g_drawWatched = false;
}

}  // namespace sl
