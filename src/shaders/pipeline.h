#pragma once
// The shader pipeline: its settings and the registry of the shaders it substituted.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl_constants.h"
#include "shaders/auto_injection.h"
#include "shaders/injection.h"
#include "shaders/injection_settings.h"
#include "shaders/shader_files.h"

namespace sl {


struct ShaderRecord {
  uint32_t program = 0;
  uint32_t shader = 0;  // the game's own object, no longer attached
  uint32_t crc = 0;
  uint32_t type = 0;
  std::string source;      // what the library's object was given
  std::string gameSource;  // the game's text as read back
  // A replacement file for this shader that did not compile (and was not attached): its name
  // and the compiler's message; empty otherwise.
  std::string replacementError;
};

// What identifies a record, without its texts.
struct RecordKey {
  uint32_t program = 0;
  uint32_t crc = 0;
  uint32_t type = 0;
};

// Append-only; readable from other threads while the rendering thread appends.
class ShaderRegistry {
 public:
  size_t Append(ShaderRecord record);
  size_t Size() const;
  ShaderRecord At(size_t index) const;
  std::vector<ShaderRecord> Snapshot() const;
  // Program, CRC and type of every record, in registry order (cheap: no texts copied).
  std::vector<RecordKey> Keys() const;
  void SetSource(size_t index, std::string source);
  // Index of the first record of `program` with `type`, or -1.
  int IndexOf(uint32_t program, uint32_t type) const;
  // The first record of `program` whose type is not `type`: its CRC (0 when none) and source
  // ("" when none).
  uint32_t OtherTypeCrc(uint32_t program, uint32_t type) const;
  std::string OtherTypeSource(uint32_t program, uint32_t type) const;
  // Index of the first record with `crc` and `type` (with `secondCrc` non-zero: whose program
  // also holds a record with that CRC), or -1.
  int IndexOfCrc(uint32_t crc, uint32_t type, uint32_t secondCrc = 0) const;
  // The pair of one program: the last record with `vertexCrc` whose program also holds a
  // record with `pixelCrc` (the first such), as positions; false when there is none.
  bool FindPair(uint32_t vertexCrc, uint32_t pixelCrc, int& vertex, int& pixel) const;
  // Whether the game's `shader` was substituted on `program`.
  bool Substituted(uint32_t program, uint32_t shader) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ShaderRecord> records_;
};

// The last substituted attach of one shader type: the game's program and the library's object.
struct AttachTracking {
  uint32_t program = 0;
  uint32_t ownShader = 0;
};

struct ShaderPipeline {
  // Files of the replacement folder, listed once at creation (shader_files.h). The pair list
  // is only touched on the rendering thread (its applied flags change after links).
  std::vector<SingleReplacement> singleReplacements;
  std::vector<PairReplacement> pairReplacements;

  InjectionSettings settings;  // Enable, EnableUnity5, GenerateUniqueCRC32, injection texts

  // Disabling switches of the hunting tools (hunting.h), false and 0 at creation; the shader
  // manager window sets them. Any thread may read or write them.
  std::atomic<bool> DisableSelected{false};  // true: selected programs not drawn; false: current one as 2D
  std::atomic<bool> RangeEnabled{false};     // the program range applies
  std::atomic<bool> RangeDisable{false};     // true: range not drawn; false: drawn as 2D
  std::atomic<int32_t> RangeStart{0};        // first program id of the range
  std::atomic<int32_t> RangeEnd{0};          // last program id of the range (included)
  int customParamCount = kCustomParamsSectionCount;
  ShaderRegistry registry;
  ShaderMarkerCounter markers;
  AttachTracking lastVertex, lastFragment, lastCompute;
  // The library's objects attached to each program and not yet taken out by a good link: a
  // game may attach to several programs before it links them (rendering thread only).
  std::map<uint32_t, std::vector<uint32_t>> ownCopies;

  // Developer mode: bindings per program, first value of a name kept, for re-linking.
  std::mutex bindingsMutex;
  std::map<uint32_t, std::vector<std::pair<std::string, unsigned>>> attribBindings;
  std::map<uint32_t, std::vector<std::pair<std::string, unsigned>>> fragDataBindings;
  std::map<uint32_t, std::vector<std::pair<std::string, int>>> uniformLocations;

  // Program info logs of failed links, shown by the compile-error window.
  std::string linkErrorText;

  // The program that draws nothing (hunting.h), 0 until first used.
  uint32_t dummyProgram = 0;

  // The stereo uniform names of each stage of a program, kept where a stage's text could not
  // use the usual ones: the vertex and fragment texts may differ. Set at every attach (usual
  // names clear an older entry). Both run on the rendering thread; the lookup is cheap while
  // no program has such names.
  void SetUniformNames(uint32_t program, uint32_t type, const StereoUniformNames& names);
  const StereoUniformNames& UniformNamesOf(uint32_t program, uint32_t type) const;
  // The distinct name sets of a program's stages, vertex first; the usual set when none differ.
  std::vector<StereoUniformNames> UniformNameSetsOf(uint32_t program) const;

 private:
  mutable std::mutex namesMutex_;
  std::atomic<bool> anyNames_{false};
  std::map<std::pair<uint32_t, uint32_t>, StereoUniformNames> uniformNames_;
};

// The one pipeline, created on first use by whichever thread needs it (reads the injection
// settings from "Stereoloom.ini").
ShaderPipeline& GetShaderPipeline();

// Tests replace the pipeline with one built from given settings.
void ResetShaderPipelineForTesting(const InjectionSettings& settings);

}  // namespace sl
