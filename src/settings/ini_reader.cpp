/*
 * Parses INI text line by line, hands each key or continuation value to a callback, and builds a
 * case-insensitive key-value store from those callbacks. ReadIniText loads a file;
 * ParseIniWithLineBuffer cuts the text into fgets-sized pieces through LineSource and sorts each
 * piece into comment, section, key or continuation; IniReader::Collect is the callback that fills
 * the store. The conversion helpers turn stored text into numbers or booleans, using the caller's
 * default when conversion fails. When the process-wide observer pointer is set, HasValue and Get
 * report every lookup to it.
 */
#include "settings/ini_reader.h"

#include "settings/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace sl {
namespace {

// The C locale's isspace set, fixed so a game's locale cannot change the grammar.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view LeftTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return s.substr(i);
}

std::string_view RightTrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(s[n - 1])) --n;
  return s.substr(0, n);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return AsciiLower(c); });
  return out;
}

// Index of the first character of `chars`, or of a ";" that follows white space (an inline
// comment), or s.size().
size_t FindCharsOrComment(std::string_view s, std::string_view chars) {
  // Remembers whether the previous character was blank, so a ';' ends the text only after white
  // space: in "b;c" it stays part of the value, in "b ;c" it starts a comment.
  bool was_space = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (chars.find(s[i]) != std::string_view::npos) return i;
    if (was_space && s[i] == ';') return i;
    was_space = IsSpace(s[i]);
  }
  return s.size();
}

// Hands out lines the way fgets does with a buffer of `buffer_size` bytes: at most
// buffer_size - 1 characters, up to and including the first line feed.
class LineSource {
 public:
  // buffer_size must be at least 1, since buffer_size - 1 is unsigned and 0 would wrap;
  // ParseIniWithLineBuffer raises anything below 2 to 2, so each piece holds at least one
  // character.
  LineSource(std::string_view text, size_t buffer_size) : text_(text), max_chars_(buffer_size - 1) {}

  bool Next(std::string_view* piece) {
    if (pos_ >= text_.size()) return false;
    // With the default buffer, a 5000-character line ending in a line feed comes out as a piece of
    // 4095 characters, then one of 905 characters plus the line feed, and each is parsed as its
    // own line.
    size_t len = std::min(max_chars_, text_.size() - pos_);
    size_t newline = text_.substr(pos_, len).find('\n');
    if (newline != std::string_view::npos) len = newline + 1;
    *piece = text_.substr(pos_, len);
    pos_ += len;
    return true;
  }

 private:
  std::string_view text_;
  size_t max_chars_;
  size_t pos_ = 0;
};

// Copies the views into strings so the handler gets zero-terminated text; the name and value
// pointers live only until this call returns.
bool CallHandler(IniHandler handler, void* user, const std::string& section, std::string_view name,
                 std::string_view value) {
  std::string name_text(name);
  std::string value_text(value);
  return handler(user, section.c_str(), name_text.c_str(), value_text.c_str());
}

// strtol over a 32-bit long (as on Windows): optional blanks and sign, base prefix when base
// is 0, saturation at the limits. Returns false when no digit was converted.
bool ParseLong32(const std::string& text, int base, int32_t* result) {
  const char* p = text.c_str();
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
  };
  if (base == 0) {
    // The 0x prefix is taken only when a hex digit follows it; otherwise the leading 0 selects
    // octal, so "0xg" converts the 0, stops at x and yields 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2]) < 16) {
      base = 16;
      p += 2;
    } else {
      base = p[0] == '0' ? 8 : 10;
    }
  }
  const int64_t limit = int64_t{1} << 32;  // past either int32 limit; stops growth
  int64_t magnitude = 0;
  bool any = false;
  for (; digit(*p) < base; ++p) {
    any = true;
    // Capping at 2^32 keeps the int64 from overflowing on long inputs: "-5000000000" caps at 2^32,
    // is negated, and is then clamped to the int32 minimum.
    magnitude = std::min(limit, magnitude * base + digit(*p));
  }
  if (!any) return false;
  int64_t value = negative ? -magnitude : magnitude;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  *result = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// Every piece that LineSource yields counts as a line, so the reported line numbers include cut
// pieces. Parsing never stops early: lines after a fault still reach the handler, and only the
// first faulty line is returned.
int ParseIniWithLineBuffer(std::string_view text, size_t line_buffer_size, IniHandler handler, void* user) {
  LineSource lines(text, std::max<size_t>(line_buffer_size, 2));
  std::string section;
  std::string continuation_name;  // the last key of this section, for indented lines
  int line_number = 0;
  int error = 0;
  std::string_view piece;
  while (lines.Next(&piece)) {
    ++line_number;
    // A zero byte ends the line as the C string it would be.
    std::string_view line = piece.substr(0, piece.find('\0'));
    size_t skipped = 0;
    if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") skipped = 3;
    std::string_view rest = line.substr(skipped);
    std::string_view start = RightTrim(LeftTrim(rest));
    bool indented = skipped > 0 || (!rest.empty() && IsSpace(rest[0]));

    if (start.empty() || start[0] == ';' || start[0] == '#') {
      // Blank and comment lines: nothing, not even the end of a continuation.
    } else if (!continuation_name.empty() && indented) {
      // A continuation line passes another value under the last key of the current section, and
      // Collect joins it to the earlier value with a line feed. Inline comments are cut off and
      // trailing blanks are trimmed.
      std::string_view value = RightTrim(start.substr(0, FindCharsOrComment(start, {})));
      if (!CallHandler(handler, user, section, continuation_name, value) && !error) error = line_number;
    } else if (start[0] == '[') {
      std::string_view inside = start.substr(1);
      // A ';' after white space ends the search before any ']', so "[a ;b]" is a fault; text after
      // a closed ']' is ignored, so "[abc] ; x" names the section abc.
      size_t end = FindCharsOrComment(inside, "]");
      if (end < inside.size() && inside[end] == ']') {
        section = std::string(inside.substr(0, std::min(end, kIniMaxSectionName)));
        continuation_name.clear();
      } else if (!error) {
        error = line_number;
      }
    } else {
      // The first '=' or ':' splits the name from the value, so a name can contain neither; a line
      // with neither before an inline comment is a fault.
      size_t end = FindCharsOrComment(start, "=:");
      if (end < start.size() && (start[end] == '=' || start[end] == ':')) {
        std::string_view name = RightTrim(start.substr(0, end));
        std::string_view value = LeftTrim(start.substr(end + 1));
        // The comment search runs after the value's leading blanks are gone, so "a = ;x" gives the
        // value ";x", because no white space is left before its ';'.
        value = RightTrim(value.substr(0, FindCharsOrComment(value, {})));
        continuation_name = std::string(name.substr(0, kIniMaxContinuationName));
        if (!CallHandler(handler, user, section, name, value) && !error) error = line_number;
      } else if (!error) {
        error = line_number;
      }
    }
  }
  return error;
}

int ParseIni(std::string_view text, IniHandler handler, void* user) {
  return ParseIniWithLineBuffer(text, kIniLineBufferSize, handler, user);
}

// The whole file is read before CR LF pairs are collapsed, so a pair split across two 16384-byte
// reads still becomes a single line feed; a lone CR is kept.
bool ReadIniText(const std::string& path, std::string* text) {
  text->clear();
  std::FILE* file = OpenFile(path, "rb");
  if (!file) return false;
  std::string raw;
  char buffer[16384];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) raw.append(buffer, got);
  bool failed = std::ferror(file) != 0;  // e.g. a folder opened as a file
  std::fclose(file);
  if (failed) return false;
  text->reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text->push_back(raw[i]);
  }
  return true;
}

int ParseIniFile(const std::string& path, IniHandler handler, void* user) {
  std::string text;
  if (!ReadIniText(path, &text)) return -1;
  return ParseIni(text, handler, user);
}

int32_t IniTextToInteger(const std::string& text, int32_t default_value) {
  int32_t value;
  return ParseLong32(text, 0, &value) ? value : default_value;
}

int32_t IniTextToDecimal(const std::string& text, int32_t default_value) {
  int32_t value;
  return ParseLong32(text, 10, &value) ? value : default_value;
}

float IniTextToReal(const std::string& text, float default_value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  float value = std::strtof(begin, &end);
  return end > begin ? value : default_value;
}

bool IniTextToBoolean(const std::string& text, bool default_value) {
  std::string lower = AsciiLower(text);
  if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") return true;
  if (lower == "false" || lower == "no" || lower == "off" || lower == "0") return false;
  return default_value;
}

namespace {
IniLookupObserver g_lookupObserver = nullptr;
}  // namespace

void SetIniLookupObserverForTesting(IniLookupObserver observer) { g_lookupObserver = observer; }

IniReader IniReader::FromFile(const std::string& path) {
  IniReader reader;
  reader.error_ = ParseIniFile(path, &IniReader::Collect, &reader);
  return reader;
}

IniReader IniReader::FromText(std::string_view text) {
  IniReader reader;
  reader.error_ = ParseIni(text, &IniReader::Collect, &reader);
  return reader;
}

// Always returns true, so ParseError reflects only grammar faults or an unreadable file. Values
// are stored under MakeKey's lower-cased form, so "[Main] Size" and "[main] size" share one value.
bool IniReader::Collect(void* user, const char* section, const char* name, const char* value) {
  auto* reader = static_cast<IniReader*>(user);
  std::string& stored = reader->values_[MakeKey(section, name)];
  // An empty first value leaves no leading line feed.
  if (!stored.empty()) stored += '\n';
  stored += value;
  // section_keys_ grows only when a key arrives, so a section header with no keys never shows up
  // in Sections or HasSection.
  if (reader->section_keys_.insert(AsciiLower(section)).second) reader->sections_.emplace_back(section);
  return true;
}

std::string IniReader::MakeKey(std::string_view section, std::string_view name) {
  std::string key = AsciiLower(section);
  key += '=';
  key += AsciiLower(name);
  return key;
}

int IniReader::ParseError() const { return error_; }

bool IniReader::HasValue(std::string_view section, std::string_view name) const {
  if (g_lookupObserver) g_lookupObserver(section, name);
  return values_.count(MakeKey(section, name)) != 0;
}

bool IniReader::HasSection(std::string_view section) const {
  return section_keys_.count(AsciiLower(section)) != 0;
}

std::string IniReader::Get(std::string_view section, std::string_view name, const std::string& default_value) const {
  if (g_lookupObserver) g_lookupObserver(section, name);
  auto it = values_.find(MakeKey(section, name));
  return it == values_.end() ? default_value : it->second;
}

std::string IniReader::GetString(std::string_view section, std::string_view name,
                                 const std::string& default_value) const {
  std::string value = Get(section, name, "");
  return value.empty() ? default_value : value;
}

int32_t IniReader::GetInteger(std::string_view section, std::string_view name, int32_t default_value) const {
  return IniTextToInteger(Get(section, name, ""), default_value);
}

float IniReader::GetReal(std::string_view section, std::string_view name, float default_value) const {
  return IniTextToReal(Get(section, name, ""), default_value);
}

bool IniReader::GetBoolean(std::string_view section, std::string_view name, bool default_value) const {
  return IniTextToBoolean(Get(section, name, ""), default_value);
}

std::vector<std::string> IniReader::Sections() const { return sections_; }

}  // namespace sl
