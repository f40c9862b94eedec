// A second nvapi64.dll that a test puts in the program's own folder. The library loads the
// driver from the system directory only, so nothing it reports may come from here.
#include <cstdio>

#include "driver/nvapi.h"

namespace {
using namespace sl;

NvAPI_Status SL_NVAPI_CALL Initialize() { return NVAPI_OK; }

NvAPI_Status SL_NVAPI_CALL EnumPhysicalGPUs(NvPhysicalGpuHandle* handles, NvU32* count) {
  handles[0] = reinterpret_cast<NvPhysicalGpuHandle>(1);
  *count = 1;
  return NVAPI_OK;
}

NvAPI_Status SL_NVAPI_CALL GetFullName(NvPhysicalGpuHandle, char* name) {
  std::snprintf(name, NVAPI_SHORT_STRING_MAX, "decoy nvapi64.dll in the program folder");
  return NVAPI_OK;
}
}  // namespace

extern "C" void* SL_NVAPI_CALL nvapi_QueryInterface(sl::NvU32 id) {
  if (id == sl::NvAPI_Initialize_Id) return reinterpret_cast<void*>(static_cast<sl::NvAPI_Initialize_t>(&Initialize));
  if (id == sl::NvAPI_EnumPhysicalGPUs_Id) {
    return reinterpret_cast<void*>(static_cast<sl::NvAPI_EnumPhysicalGPUs_t>(&EnumPhysicalGPUs));
  }
  if (id == sl::NvAPI_GPU_GetFullName_Id) {
    return reinterpret_cast<void*>(static_cast<sl::NvAPI_GPU_GetFullName_t>(&GetFullName));
  }
  return nullptr;
}
