#pragma once
// The INI grammar of "Stereoloom.ini": a streaming line parser and a key-value reader on top.
// Portable (no Windows API) so the same code is tested natively and under Wine.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sl {

// Called for every key line and continuation line; returning false marks the line as faulty.
using IniHandler = bool (*)(void* user, const char* section, const char* name, const char* value);

// Line buffer of the reader, terminating zero included: longer lines are cut into pieces of
// at most kIniLineBufferSize - 1 characters, each parsed as a line of its own.
inline constexpr size_t kIniLineBufferSize = 4096;
// Characters kept of a section name and of the key name remembered for continuation lines.
inline constexpr size_t kIniMaxSectionName = 50;
inline constexpr size_t kIniMaxContinuationName = 50;

// Parses the whole text as it stands and returns 0, or the number of the first faulty line.
int ParseIni(std::string_view text, IniHandler handler, void* user);
// The same with another line buffer size (at least 2); lets tests compare the line cutting with
// parsers built with a smaller buffer.
int ParseIniWithLineBuffer(std::string_view text, size_t line_buffer_size, IniHandler handler, void* user);
// Reads the file with ReadIniText and parses it; -1 when it cannot be opened or read.
int ParseIniFile(const std::string& path, IniHandler handler, void* user);

// Reads a whole file in binary with CR LF turned into LF (what a text-mode read gives on
// Windows). False, and an empty text, when it cannot be opened or read.
bool ReadIniText(const std::string& path, std::string* text);

// Value conversions shared by the key-value reader and the settings loader.
// strtol with base 0 over a 32-bit long: saturates at the int32 limits; default when no digit.
int32_t IniTextToInteger(const std::string& text, int32_t default_value);
// strtol with base 10 over a 32-bit long: saturates; default when no digit.
int32_t IniTextToDecimal(const std::string& text, int32_t default_value);
// strtof; default when nothing converts.
float IniTextToReal(const std::string& text, float default_value);
// "true"/"yes"/"on"/"1" and "false"/"no"/"off"/"0", any case; otherwise the default.
bool IniTextToBoolean(const std::string& text, bool default_value);

// Sees the section and name of every key a reader asks an IniReader for (tests hold the readers
// to the table of settings keys with it); null for none. Not for use while readers run.
using IniLookupObserver = void (*)(std::string_view section, std::string_view name);
void SetIniLookupObserverForTesting(IniLookupObserver observer);

class IniReader {
 public:
  static IniReader FromFile(const std::string& path);
  static IniReader FromText(std::string_view text);

  // 0, the first faulty line, or -1 for a file that cannot be read.
  int ParseError() const;

  bool HasValue(std::string_view section, std::string_view name) const;
  // True when the section holds at least one key (any case).
  bool HasSection(std::string_view section) const;
  // The value as stored (a key given twice holds both values joined by "\n").
  std::string Get(std::string_view section, std::string_view name, const std::string& default_value) const;
  // The default also when the value is empty.
  std::string GetString(std::string_view section, std::string_view name, const std::string& default_value) const;
  int32_t GetInteger(std::string_view section, std::string_view name, int32_t default_value) const;
  float GetReal(std::string_view section, std::string_view name, float default_value) const;
  bool GetBoolean(std::string_view section, std::string_view name, bool default_value) const;

  // Distinct names of the sections that hold at least one key, spelt as first written, in
  // first-seen order; names differing only in case count as one.
  std::vector<std::string> Sections() const;

 private:
  static bool Collect(void* user, const char* section, const char* name, const char* value);
  static std::string MakeKey(std::string_view section, std::string_view name);

  int error_ = 0;
  std::map<std::string, std::string> values_;  // "section=name" lower-cased -> value
  std::vector<std::string> sections_;
  std::set<std::string> section_keys_;          // lower-cased names of sections_
};

}  // namespace sl
