#pragma once
// The hooking engine's platform for tests: natively mmap and /proc/self/maps, under Wine the
// real Windows one. Either way the test can name exports, stand in for other threads, and
// make allocations and protection changes fail the way VirtualAlloc and VirtualProtect can.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hooks/hook_engine.h"

#ifdef _WIN32
#include <windows.h>

#include "hooks/hook_engine_win32.h"
#else
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

namespace sl::hooks::testing {

// Executable memory for hand-assembled functions.
inline uint8_t* AllocateCode(size_t size) {
#ifdef _WIN32
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
#else
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
#endif
}

// Code pages are read-and-execute, as a loaded module's are.
inline void SealCode(uint8_t* p, size_t size) {
#ifdef _WIN32
  DWORD old = 0;
  VirtualProtect(p, size, PAGE_EXECUTE_READ, &old);
#else
  mprotect(p, size, PROT_READ | PROT_EXEC);
#endif
}

inline void FreeCode(uint8_t* p, size_t size) {
#ifdef _WIN32
  (void)size;
  VirtualFree(p, 0, MEM_RELEASE);
#else
  munmap(p, size);
#endif
}

// What a test makes the platform refuse: after `allocationsLeft` more allocations every
// allocation fails, after `protectionChangesLeft` more protection changes every one fails
// (-1: never). The refused ones are counted.
struct Refusals {
  int allocationsLeft = -1, protectionChangesLeft = -1;
  int refusedAllocations = 0, refusedProtectionChanges = 0;

  bool Allocation() { return Take(allocationsLeft, refusedAllocations); }
  bool ProtectionChange() { return Take(protectionChangesLeft, refusedProtectionChanges); }

 private:
  static bool Take(int& left, int& refused) {
    if (left == 0) {
      ++refused;
      return false;
    }
    if (left > 0) --left;
    return true;
  }
};

// A patch over one of these addresses cannot be made writable (code the system protects).
inline bool Covers(const std::set<uint64_t>& addresses, uint64_t address, size_t size) {
  auto it = addresses.lower_bound(address);
  return it != addresses.end() && *it < address + size;
}

#ifdef _WIN32
// The real platform, with exports the test names itself and refusals it asks for.
class TestPlatform : public Win32HookPlatform {
 public:
  void* FindExport(void* module, const char* name) override {
    auto it = exports.find(name);
    return it != exports.end() ? it->second : Win32HookPlatform::FindExport(module, name);
  }
  bool AllocateAt(uint64_t address, size_t size) override {
    return refusals.Allocation() && Win32HookPlatform::AllocateAt(address, size);
  }
  bool MakeWritable(uint64_t address, size_t size, uint32_t* oldProtection) override {
    return !Covers(unwritable, address, size) && refusals.ProtectionChange() &&
           Win32HookPlatform::MakeWritable(address, size, oldProtection);
  }
  std::map<std::string, void*> exports;
  std::set<uint64_t> unwritable;  // MakeWritable fails over these
  Refusals refusals;
};
#else
class PosixHookPlatform final : public HookPlatform {
 public:
  bool Query(uint64_t address, MemoryRegion* region) override {
    // Right after a refused allocation nothing has changed: the engine's search past refusals
    // then costs no read of the maps per step.
    if (!reuseMaps_) ReadMaps();
    reuseMaps_ = false;
    uint64_t previousEnd = 0;
    for (const Mapping& mapping : maps_) {
      const uint64_t start = mapping.start, end = mapping.end;
      const std::string& perms = mapping.perms;
      if (address < start) {
        *region = {previousEnd, previousEnd, start - previousEnd, MemoryRegion::kFree, false};
        return true;
      }
      if (address < end) {
        const bool none = perms.compare(0, 3, "---") == 0;
        *region = {start, start, end - start, none ? MemoryRegion::kReserved : MemoryRegion::kCommitted,
                   perms[2] == 'x'};
        return true;
      }
      previousEnd = end;
    }
    return false;
  }
  void AddressSpace(uint64_t* minimum, uint64_t* maximum, uint64_t* granularity) override {
    *minimum = 0x10000;
    *maximum = 0x7FFFFFFEFFFF;
    *granularity = 0x10000;
  }
  bool AllocateAt(uint64_t address, size_t size) override {
    if (!refusals.Allocation()) {
      reuseMaps_ = true;
      return false;
    }
    void* want = reinterpret_cast<void*>(address);
    void* p = mmap(want, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    if (p != want) {
      munmap(p, size);
      return false;
    }
    ++allocations;
    return true;
  }
  void Release(uint64_t address, size_t size) override {
    munmap(reinterpret_cast<void*>(address), size);
    ++releases;
  }
  bool MakeWritable(uint64_t address, size_t size, uint32_t* oldProtection) override {
    if (Covers(unwritable, address, size)) return false;
    if (!refusals.ProtectionChange()) return false;
    MemoryRegion region;
    if (!Query(address, &region)) return false;
    *oldProtection = region.executable ? PROT_READ | PROT_EXEC : PROT_READ;
    return Protect(address, size, PROT_READ | PROT_WRITE | PROT_EXEC);
  }
  void RestoreProtection(uint64_t address, size_t size, uint32_t oldProtection) override {
    Protect(address, size, static_cast<int>(oldProtection));
  }
  void FlushCode(uint64_t, size_t) override {}  // x86 keeps instruction fetch coherent
  void FreezeOtherThreads(uint64_t (*move)(uint64_t, void*), void* context) override {
    ++freezes;
    for (uint64_t& ip : threadIps) ip = move(ip, context);
  }
  void ThawOtherThreads() override { ++thaws; }
  void* FindExport(void*, const char* name) override {
    auto it = exports.find(name);
    return it == exports.end() ? nullptr : it->second;
  }
  void Pause(unsigned) override {}

  // Stand-ins for suspended threads: their instruction pointers.
  std::vector<uint64_t> threadIps;
  std::map<std::string, void*> exports;
  std::set<uint64_t> unwritable;  // MakeWritable fails over these
  int freezes = 0, thaws = 0, allocations = 0, releases = 0;
  Refusals refusals;

 private:
  struct Mapping {
    uint64_t start, end;
    std::string perms;
  };
  void ReadMaps() {
    maps_.clear();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      Mapping mapping{0, 0, {}};
      char dash = 0;
      fields >> std::hex >> mapping.start >> dash >> mapping.end >> mapping.perms;
      maps_.push_back(std::move(mapping));
    }
  }
  static bool Protect(uint64_t address, size_t size, int protection) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t first = address / page * page;
    const uint64_t last = (address + size + page - 1) / page * page;
    return mprotect(reinterpret_cast<void*>(first), last - first, protection) == 0;
  }

  std::vector<Mapping> maps_;
  bool reuseMaps_ = false;
};
using TestPlatform = PosixHookPlatform;
#endif

}  // namespace sl::hooks::testing
