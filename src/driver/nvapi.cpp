#include "driver/nvapi.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "settings/log.h"

namespace sl {
namespace {

struct OperationTable {
#define SL_NVAPI_FIELD(name, id, params, args) name##_t name = nullptr;
  SL_NVAPI_OPERATIONS(SL_NVAPI_FIELD)
#undef SL_NVAPI_FIELD
};

// Written only under `bindMutex` before `bound` is set; read-only afterwards, so the
// monitor threads read it without a lock.
OperationTable table;
std::atomic<bool> bound{false};
std::mutex bindMutex;

// Each id is asked for once; the driver's pointers stay valid while its library is loaded.
OperationTable Resolve(NvApiQueryInterface query) {
  OperationTable resolved;
  if (!query) return resolved;
#define SL_NVAPI_RESOLVE(name, id, params, args) \
  resolved.name = reinterpret_cast<name##_t>(query(id));
  SL_NVAPI_OPERATIONS(SL_NVAPI_RESOLVE)
#undef SL_NVAPI_RESOLVE
  return resolved;
}

const OperationTable& Operations() {
  if (!bound.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(bindMutex);
    if (!bound.load(std::memory_order_relaxed)) {
      table = Resolve(LoadPlatformNvApi());
      bound.store(true, std::memory_order_release);
    }
  }
  return table;
}

}  // namespace

void BindNvApi(NvApiQueryInterface query) {
  std::lock_guard<std::mutex> lock(bindMutex);
  table = Resolve(query);
  bound.store(true, std::memory_order_release);
}

void ResetNvApi() {
  std::lock_guard<std::mutex> lock(bindMutex);
  table = OperationTable{};
  bound.store(false, std::memory_order_release);
  ReleasePlatformNvApi();
}

#define SL_NVAPI_FORWARD(name, id, params, args) \
  NvAPI_Status name params {                     \
    name##_t function = Operations().name;       \
    return function ? function args : NVAPI_NO_IMPLEMENTATION; \
  }
SL_NVAPI_OPERATIONS(SL_NVAPI_FORWARD)
#undef SL_NVAPI_FORWARD

void LogNvapiError(NvAPI_Status status) {
  NvAPI_ShortString text = {};
  if (NvAPI_GetErrorMessage(status, text) != NVAPI_OK) {
    std::snprintf(text, sizeof text, "NVAPI status %d", static_cast<int>(status));
  }
  text[sizeof text - 1] = '\0';  // a driver that fills all 64 bytes must not run the log past them
  WriteLog(" NVAPI error: %s\n", text);
}

#if !defined(_WIN32)
NvApiQueryInterface LoadPlatformNvApi() { return nullptr; }  // no NVIDIA driver library here
void ReleasePlatformNvApi() {}
#endif

}  // namespace sl
