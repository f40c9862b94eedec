/*
 * Keeps a mutex-guarded, append-only registry of substituted shader records, with lookups by
 * program, type and CRC. It also stores per-stage stereo uniform names only for programs whose
 * names differ from the usual ones, and an atomic flag lets lookups skip the lock while none do.
 * The single global pipeline is created lazily: an atomic pointer serves the fast path, and a
 * mutex makes sure only one thread builds it. The creating thread then installs the Bink hooks
 * once, and tests can rebuild the pipeline from given settings.
 */
#include "shaders/pipeline.h"

#include <atomic>
#include <memory>

#include "hooks/bink_hooks.h"
#include "settings/settings.h"

namespace sl {

size_t ShaderRegistry::Append(ShaderRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
  return records_.size() - 1;
}

size_t ShaderRegistry::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

ShaderRecord ShaderRegistry::At(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so it stays valid while other threads append; an index past the end gives a
  // default record (program 0, empty texts).
  return index < records_.size() ? records_[index] : ShaderRecord();
}

std::vector<ShaderRecord> ShaderRegistry::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole vector is copied under the lock, so the caller can walk it without blocking the
  // rendering thread's appends.
  return records_;
}

void ShaderRegistry::SetSource(size_t index, std::string source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < records_.size()) records_[index].source = std::move(source);
}

int ShaderRegistry::IndexOf(uint32_t program, uint32_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].program == program && records_[i].type == type) return static_cast<int>(i);
  return -1;
}

std::vector<RecordKey> ShaderRegistry::Keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordKey> keys;
  keys.reserve(records_.size());
  for (const ShaderRecord& record : records_) keys.push_back(RecordKey{record.program, record.crc, record.type});
  return keys;
}

uint32_t ShaderRegistry::OtherTypeCrc(uint32_t program, uint32_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registry order decides: if a program holds two records of other types, the one appended first
  // is returned.
  for (const ShaderRecord& record : records_)
    if (record.program == program && record.type != type) return record.crc;
  return 0;
}

std::string ShaderRegistry::OtherTypeSource(uint32_t program, uint32_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ShaderRecord& record : records_)
    if (record.program == program && record.type != type) return record.source;
  return std::string();
}

// With `secondCrc` 0 the first record matching `crc` and `type` wins. Otherwise, with CRC A in
// programs 5 and 7 and `secondCrc` B only in 7, program 5's record is skipped and 7's index is
// returned.
int ShaderRegistry::IndexOfCrc(uint32_t crc, uint32_t type, uint32_t secondCrc) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto programHolds = [&](uint32_t program, uint32_t wanted) {
    for (const ShaderRecord& record : records_)
      if (record.program == program && record.crc == wanted) return true;
    return false;
  };
  for (size_t i = 0; i < records_.size(); ++i) {
    const ShaderRecord& record = records_[i];
    if (record.crc != crc || record.type != type) continue;
    if (secondCrc == 0 || programHolds(record.program, secondCrc)) return static_cast<int>(i);
  }
  return -1;
}

bool ShaderRegistry::FindPair(uint32_t vertexCrc, uint32_t pixelCrc, int& vertex, int& pixel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The vertex index walks down from the last record, and `v-- > 0` ends after index 0, so an
  // empty registry runs no pass. Only CRC and program are compared, not type.
  for (size_t v = records_.size(); v-- > 0;) {
    if (records_[v].crc != vertexCrc) continue;
    // The pixel index walks up, so the earliest matching record of that program is paired.
    for (size_t p = 0; p < records_.size(); ++p) {
      if (records_[p].crc != pixelCrc || records_[p].program != records_[v].program) continue;
      vertex = static_cast<int>(v);
      pixel = static_cast<int>(p);
      return true;
    }
  }
  return false;
}

bool ShaderRegistry::Substituted(uint32_t program, uint32_t shader) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ShaderRecord& record : records_)
    if (record.program == program && record.shader == shader) return true;
  return false;
}

void ShaderPipeline::SetUniformNames(uint32_t program, uint32_t type, const StereoUniformNames& names) {
  // While no program has renamed uniforms, usual names have no entry to erase and take no lock;
  // once set, `anyNames_` is never cleared.
  if (!names.Renamed() && !anyNames_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(namesMutex_);
  if (names.Renamed()) {
    uniformNames_[{program, type}] = names;
    anyNames_.store(true, std::memory_order_release);
  } else {
    uniformNames_.erase({program, type});
  }
}

const StereoUniformNames& ShaderPipeline::UniformNamesOf(uint32_t program, uint32_t type) const {
  static const StereoUniformNames usual;
  // Function-local statics are built once, even when several threads call this together.
  static const StereoUniformNames usualPixel = [] {
    StereoUniformNames names;
    names.enabled = "g_pixelEnabled";
    return names;
  }();
  const StereoUniformNames& fallback = type == GL_FRAGMENT_SHADER ? usualPixel : usual;
  if (!anyNames_.load(std::memory_order_acquire)) return fallback;
  std::lock_guard<std::mutex> lock(namesMutex_);
  auto found = uniformNames_.find({program, type});  // map entries stay where they are
  return found == uniformNames_.end() ? fallback : found->second;
}

std::vector<StereoUniformNames> ShaderPipeline::UniformNameSetsOf(uint32_t program) const {
  // For example, if the fragment text renamed only `eye`, the result holds two sets, vertex first.
  std::vector<StereoUniformNames> sets = {UniformNamesOf(program, GL_VERTEX_SHADER)};
  const StereoUniformNames& pixel = UniformNamesOf(program, GL_FRAGMENT_SHADER);
  // The enabled switch is never set: only the names the library sends decide.
  if (pixel.eye != sets[0].eye || pixel.separation != sets[0].separation || pixel.convergence != sets[0].convergence ||
      pixel.customParams != sets[0].customParams || pixel.screenInfo != sets[0].screenInfo)
    sets.push_back(pixel);
  return sets;
}

namespace {
std::mutex creationMutex;
// The fast path reads this pointer without the lock; `owned` keeps the object alive.
std::atomic<ShaderPipeline*> current{nullptr};
std::unique_ptr<ShaderPipeline> owned;

// The replacement files are listed before the injection settings are read.
template <typename ReadSettings>
std::unique_ptr<ShaderPipeline> MakePipeline(ReadSettings readSettings) {
  auto pipeline = std::make_unique<ShaderPipeline>();
  BuildReplacementLists(*pipeline);
  pipeline->settings = readSettings();
  pipeline->settings.customParams.reserve(kCustomParamsSectionCount);
  return pipeline;
}
}  // namespace

ShaderPipeline& GetShaderPipeline() {
  if (ShaderPipeline* pipeline = current.load(std::memory_order_acquire)) return *pipeline;
  // Two threads may ask at once (rendering thread, hot-key thread): one creates it.
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(creationMutex);
    // A thread that waited on the lock finds `owned` set by the other thread and creates nothing.
    if (!owned) {
      owned = MakePipeline([] { return ReadInjectionSettingsFile(SettingsFilePath()); });
      current.store(owned.get(), std::memory_order_release);
      created = true;
    }
  }
  // Only the creating thread sets `created`, so the hooks are installed once.
  if (created) InstallBinkHooks();  // outside the lock: it loads a module
  return *current.load(std::memory_order_acquire);
}

void ResetShaderPipelineForTesting(const InjectionSettings& settings) {
  std::lock_guard<std::mutex> lock(creationMutex);
  // The given settings are copied instead of read from the file, and no Bink hooks are installed.
  owned = MakePipeline([&] { return settings; });
  current.store(owned.get(), std::memory_order_release);
}

}  // namespace sl
