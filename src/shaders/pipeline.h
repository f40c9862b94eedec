#pragma once
// The shader pipeline: its settings and the registry of the shaders it substituted.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "proxy/gl_constants.h"
#include "shaders/injection.h"
#include "shaders/injection_settings.h"

namespace sl {


struct ShaderRecord {
  uint32_t program = 0;
  uint32_t shader = 0;  // the game's own object, no longer attached
  uint32_t crc = 0;
  uint32_t type = 0;
  std::string source;      // what the library's object was given
  std::string gameSource;  // the game's text as read back
};

// Append-only; readable from other threads while the rendering thread appends.
class ShaderRegistry {
 public:
  size_t Append(ShaderRecord record);
  size_t Size() const;
  ShaderRecord At(size_t index) const;
  std::vector<ShaderRecord> Snapshot() const;
  void SetSource(size_t index, std::string source);
  // Index of the first record of `program` with `type`, or -1.
  int IndexOf(uint32_t program, uint32_t type) const;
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
  InjectionSettings settings;  // Enable, EnableUnity5, GenerateUniqueCRC32, injection texts
  int customParamCount = kCustomParamsSectionCount;
  ShaderRegistry registry;
  ShaderMarkerCounter markers;
  AttachTracking lastVertex, lastFragment, lastCompute;

  // Developer mode: bindings per program, first value of a name kept, for re-linking.
  std::mutex bindingsMutex;
  std::map<uint32_t, std::vector<std::pair<std::string, unsigned>>> attribBindings;
  std::map<uint32_t, std::vector<std::pair<std::string, unsigned>>> fragDataBindings;
  std::map<uint32_t, std::vector<std::pair<std::string, int>>> uniformLocations;

  // Program info logs of failed links, shown by the compile-error window.
  std::string linkErrorText;
};

// The one pipeline, created on first use by whichever thread needs it (reads the injection
// settings from "Stereoloom.ini").
ShaderPipeline& GetShaderPipeline();

// Tests replace the pipeline with one built from given settings.
void ResetShaderPipelineForTesting(const InjectionSettings& settings);

}  // namespace sl
