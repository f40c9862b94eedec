// The decoder against an independent disassembler (capstone): on every instruction boundary of
// the first bytes of every exported function of real Windows DLLs, and on random byte streams.
// Wherever the decoder accepts an instruction, capstone must decode it with the same length;
// what the decoder refuses is counted, not compared.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hooks/hook_decoder.h"
#include "unit/support/skip.h"

namespace sl::hooks {
namespace {

// Folders of 64-bit PE DLLs: Wine's own builds of the system DLLs, and a test prefix's system32.
const char* const kDllFolders[] = {
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    SL_SOURCE_DIR "/build/win64/wineprefix/drive_c/windows/system32",
};

// No instruction is started at or past this offset, though the last one may run beyond it.
constexpr size_t kFirstBytes = 32;  // per function: the bytes a hook would copy, and more

// Owns one 64-bit x86 capstone handle; cs_close runs only if cs_open succeeded.
class Capstone {
 public:
  Capstone() { ok_ = cs_open(CS_ARCH_X86, CS_MODE_64, &handle_) == CS_ERR_OK; }
  ~Capstone() {
    if (ok_) cs_close(&handle_);
  }
  bool ok() const { return ok_; }
  // Length of the instruction at `code`, 0 when capstone cannot decode it.
  size_t Length(const uint8_t* code, size_t size, uint64_t address) {
    cs_insn* insn = nullptr;
    // The count of 1 makes capstone measure only the instruction at code; size bounds how far it
    // may read.
    const size_t n = cs_disasm(handle_, code, size, address, 1, &insn);
    const size_t length = n ? insn[0].size : 0;
    if (n) cs_free(insn, n);
    return length;
  }

 private:
  csh handle_ = 0;
  bool ok_ = false;
};

// compared counts positions the decoder accepted, refused those only capstone decodes, and
// bothRefused those neither decodes. disagreements keeps at most 20 messages.
struct Tally {
  size_t compared = 0, refused = 0, bothRefused = 0;
  std::vector<std::string> disagreements;

  // Compares one position; returns capstone's length (0: stop walking here).
  size_t Check(Capstone& cs, const uint8_t* code, size_t size, uint64_t address, const std::string& where) {
    const size_t reference = cs.Length(code, size, address);
    const Instruction in = Decode(code, size);
    if (!in.Ok()) {
      // Choosing the counter by reference keeps refusals out of the length comparison. Returning
      // capstone's length lets a walk step past an instruction only the decoder refused.
      ++(reference ? refused : bothRefused);
      return reference;
    }
    ++compared;
    if (reference != in.length && disagreements.size() < 20) {
      char bytes[64] = {};
      // Each byte prints as three characters. Size 4 leaves room for the terminator, which the
      // next byte overwrites, so 15 bytes use 46 of the 64.
      for (size_t i = 0; i < 15 && i < size; ++i) std::snprintf(bytes + 3 * i, 4, "%02X ", code[i]);
      disagreements.push_back(where + ": " + bytes + " decoder " + std::to_string(in.length) + ", capstone " +
                              std::to_string(reference));
    }
    return reference;
  }
};

// Little-endian read that answers 0 past the end of the file, which the callers' checks reject.
// The top byte is widened first so the shift by 24 stays unsigned.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  if (at + 4 > f.size()) return 0;
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& f, size_t at) { return at + 2 > f.size() ? 0 : f[at] | f[at + 1] << 8; }

// Filled from a 40-byte section header: VirtualAddress at 12, VirtualSize at 8, PointerToRawData
// at 20, SizeOfRawData at 16, and execute bit 0x20000000 of Characteristics at 36.
struct Section {
  uint32_t rva, virtualSize, rawOffset, rawSize;
  bool executable;
};

// The file bytes of each exported function of a PE32+ DLL whose code is in an executable
// section; forwarders and data exports are skipped.
struct ExportedCode {
  std::string name;
  uint64_t rva;
  const uint8_t* bytes;
  size_t size;
};

// Follows e_lfanew at 0x3C to the PE signature and the 20-byte COFF header (section count at +2,
// optional header size at +16). It requires the PE32+ magic and reads export data directory 0 at
// offset 112 of the optional header.
std::vector<ExportedCode> ExportsOf(const std::vector<uint8_t>& f) {
  std::vector<ExportedCode> out;
  if (f.size() < 0x40 || f[0] != 'M' || f[1] != 'Z') return out;
  const size_t pe = U32(f, 0x3C);
  if (U32(f, pe) != 0x00004550) return out;
  const size_t coff = pe + 4;
  const uint16_t sectionCount = U16(f, coff + 2), optionalSize = U16(f, coff + 16);
  const size_t optional = coff + 20;
  if (U16(f, optional) != 0x20B) return out;  // PE32+
  const uint32_t exportRva = U32(f, optional + 112), exportSize = U32(f, optional + 116);
  std::vector<Section> sections;
  for (size_t i = 0, s = optional + optionalSize; i < sectionCount; ++i, s += 40) {
    sections.push_back({U32(f, s + 12), U32(f, s + 8), U32(f, s + 20), U32(f, s + 16),
                        (U32(f, s + 36) & 0x20000000) != 0});
  }
  // Maps an RVA to a file offset only where the section has file bytes: rva 0x1234 in a section at
  // 0x1000 with raw offset 0x400 gives 0x634. 0 means unmapped, and every caller treats it as
  // failure.
  auto offsetOf = [&](uint32_t rva, const Section** in) -> size_t {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva < s.rva + std::max(s.virtualSize, s.rawSize) && rva - s.rva < s.rawSize) {
        if (in) *in = &s;
        return s.rawOffset + (rva - s.rva);
      }
    }
    return 0;
  };
  if (!exportRva) return out;
  const size_t directory = offsetOf(exportRva, nullptr);
  if (!directory) return out;
  // NumberOfFunctions is at 20 and NumberOfNames at 24; the address, name and ordinal table RVAs
  // are at 28, 32 and 36.
  const uint32_t functionCount = U32(f, directory + 20), nameCount = U32(f, directory + 24);
  const size_t functions = offsetOf(U32(f, directory + 28), nullptr);
  const size_t names = offsetOf(U32(f, directory + 32), nullptr);
  const size_t ordinals = offsetOf(U32(f, directory + 36), nullptr);
  // Only named exports are walked. Each name's ordinal indexes the address table, and an ordinal
  // out of range is skipped.
  for (uint32_t i = 0; i < nameCount && functions && names && ordinals; ++i) {
    const uint16_t ordinal = U16(f, ordinals + 2 * i);
    if (ordinal >= functionCount) continue;
    const uint32_t rva = U32(f, functions + 4 * ordinal);
    // A forwarder's RVA points inside the export directory, at text naming another function rather
    // than at code.
    if (rva >= exportRva && rva < exportRva + exportSize) continue;  // forwarder
    const Section* section = nullptr;
    const size_t at = offsetOf(rva, &section);
    if (!at || !section || !section->executable) continue;
    // The span ends at the end of the section's raw data or of the file, whichever comes first.
    const size_t end = std::min<size_t>(section->rawOffset + section->rawSize, f.size());
    if (at >= end) continue;
    const size_t nameAt = offsetOf(U32(f, names + 4 * i), nullptr);
    std::string name;
    for (size_t k = nameAt; nameAt && k < f.size() && f[k] && name.size() < 80; ++k) name += static_cast<char>(f[k]);
    out.push_back({name, rva, f.data() + at, end - at});
  }
  return out;
}

std::vector<std::string> DllFiles() {
  std::vector<std::string> files;
  for (const char* folder : kDllFolders) {
    DIR* dir = opendir(folder);
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) files.push_back(std::string(folder) + "/" + name);
    }
    closedir(dir);
  }
  return files;
}

TEST(DecoderOracle, ExportedFunctionsOfSystemDlls) {
  Capstone cs;
  ASSERT_TRUE(cs.ok());
  const std::vector<std::string> files = DllFiles();
  if (files.empty()) SL_SKIP_CANNOT_RUN_HERE("no 64-bit Windows DLLs on this machine (Wine not installed)");
  Tally tally;
  size_t functions = 0, dlls = 0;
  for (const std::string& path : files) {
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      std::fseek(in, 0, SEEK_END);
      // A failing ftell becomes size 0, and fread's count trims the buffer, so an unreadable file
      // yields no exports.
      file.resize(static_cast<size_t>(std::max(0L, std::ftell(in))));
      std::fseek(in, 0, SEEK_SET);
      file.resize(std::fread(file.data(), 1, file.size(), in));
      std::fclose(in);
    }
    const std::vector<ExportedCode> exports = ExportsOf(file);
    if (!exports.empty()) ++dlls;
    for (const ExportedCode& e : exports) {
      ++functions;
      const std::string where = path.substr(path.rfind('/') + 1) + "!" + e.name;
      // Each step advances by capstone's length, so both decoders are asked at the same
      // boundaries. A position capstone cannot decode ends this function's walk.
      for (size_t offset = 0; offset < kFirstBytes && offset < e.size;) {
        const size_t length = tally.Check(cs, e.bytes + offset, e.size - offset, e.rva + offset, where);
        if (!length) break;
        offset += length;
      }
    }
  }
  std::printf("%zu DLLs, %zu exported functions: %zu instructions compared, %zu refused by the decoder "
              "(capstone decodes them), %zu undecodable by both\n",
              dlls, functions, tally.compared, tally.refused, tally.bothRefused);
  // Needs over 1000 functions, so the test cannot pass by finding almost nothing to compare.
  EXPECT_GT(functions, 1000u);
  // Refusals must stay under 1% of compared instructions: 50000 compared allows at most 499.
  EXPECT_LT(tally.refused * 100, tally.compared) << "the decoder refuses more than 1% of real instructions";
  for (const std::string& d : tally.disagreements) ADD_FAILURE() << d;
}

TEST(DecoderOracle, RandomByteStreams) {
  Capstone cs;
  ASSERT_TRUE(cs.ok());
  std::mt19937_64 random(20261215);
  Tally tally;
  // One byte more than the 15-byte maximum, so short input never limits either decoder.
  uint8_t buffer[16];
  for (int i = 0; i < 1000000; ++i) {
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
    // Only the instruction at each buffer's start is compared; the returned length is ignored.
    tally.Check(cs, buffer, sizeof buffer, 0x140001000, "random #" + std::to_string(i));
  }
  std::printf("random: %zu compared, %zu refused by the decoder, %zu undecodable by both\n", tally.compared,
              tally.refused, tally.bothRefused);
  EXPECT_GT(tally.compared, 500000u);
  for (const std::string& d : tally.disagreements) ADD_FAILURE() << d;
}

}  // namespace
}  // namespace sl::hooks
