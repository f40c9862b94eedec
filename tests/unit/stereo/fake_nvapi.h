#pragma once
// A driver behind a fake nvapi_QueryInterface: it serves only the functions a test installs
// (any other id answers null, as a driver without that operation does) and counts the ids
// asked for. While one exists, the NVAPI layer is bound to it.

#include <map>

#include "driver/nvapi.h"

namespace sl::testing {

class FakeNvApi {
 public:
  FakeNvApi() {
    current = this;
    BindNvApi(&Query);
  }
  ~FakeNvApi() {
    ResetNvApi();
    current = nullptr;
  }
  FakeNvApi(const FakeNvApi&) = delete;
  FakeNvApi& operator=(const FakeNvApi&) = delete;

  // Installs `function` under `id` and binds the layer again (it resolves at bind time).
  template <typename Function>
  void Serve(NvU32 id, Function function) {
    served[id] = reinterpret_cast<void*>(function);
    Rebind();
  }
  void Withdraw(NvU32 id) {
    served.erase(id);
    Rebind();
  }
  void Rebind() {
    queries.clear();
    BindNvApi(&Query);
  }

  static FakeNvApi& Current() { return *current; }

  std::map<NvU32, void*> served;
  std::map<NvU32, int> queries;  // since the last bind

 private:
  static void* SL_NVAPI_CALL Query(NvU32 id) {
    ++current->queries[id];
    auto it = current->served.find(id);
    return it == current->served.end() ? nullptr : it->second;
  }
  static inline FakeNvApi* current = nullptr;
};

}  // namespace sl::testing

// SL_SERVE(fake, NvAPI_X, lambda): the lambda must have NvAPI_X's exact signature.
#define SL_SERVE(fake, operation, ...) \
  (fake).Serve(operation##_Id, static_cast<operation##_t>(__VA_ARGS__))
