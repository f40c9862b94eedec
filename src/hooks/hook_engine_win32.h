#pragma once
// The hooking engine's platform on Windows (include after <windows.h>).

#include "hooks/hook_engine.h"

namespace sl::hooks {

class Win32HookPlatform : public HookPlatform {
 public:
  bool Query(uint64_t address, MemoryRegion* region) override;
  void AddressSpace(uint64_t* minimum, uint64_t* maximum, uint64_t* granularity) override;
  bool AllocateAt(uint64_t address, size_t size) override;
  void Release(uint64_t address, size_t size) override;
  bool MakeWritable(uint64_t address, size_t size, uint32_t* oldProtection) override;
  void RestoreProtection(uint64_t address, size_t size, uint32_t oldProtection) override;
  void FlushCode(uint64_t address, size_t size) override;
  void FreezeOtherThreads(uint64_t (*move)(uint64_t ip, void* context), void* context) override;
  void ThawOtherThreads() override;
  void* FindExport(void* module, const char* name) override;
  void Pause(unsigned milliseconds) override;

 private:
  // A thread of the process: its id, and its handle once it is suspended (null when it could
  // not be opened or suspended: such a thread is never resumed).
  struct Frozen {
    DWORD id;
    HANDLE thread;
  };
  HANDLE heap_ = nullptr;  // private: the thread list never touches the process heap
  Frozen* threads_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace sl::hooks
