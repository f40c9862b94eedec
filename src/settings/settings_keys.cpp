/*
 * Implements the helpers over the settings key table and the choice functions its rows call.
 * MatchesPattern, Expand and Alternative handle the table's '#' numbers and '|' section
 * alternatives. MatchSettingsKey uses them to find the row a file key belongs to, and
 * SettingsKeyNames writes out every name once. The Choose functions turn free text into codes by
 * substring search, so the order of their tests decides between names that contain one another.
 */
#include "settings/settings_keys.h"

#include <cstring>
#include <set>

#include "settings/depth_formats.h"
#include "settings/key_bindings.h"

namespace sl {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` against a pattern where '#' stands for a number from 1 to `count` written without a
// leading zero; letters in any case.
bool MatchesPattern(std::string_view pattern, std::string_view text, int count) {
  size_t hash = pattern.find('#');
  if (hash == std::string_view::npos) {
    if (pattern.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (Lower(pattern[i]) != Lower(text[i])) return false;
    return true;
  }
  std::string_view head = pattern.substr(0, hash), tail = pattern.substr(hash + 1);
  // Requiring the text to be strictly longer guarantees at least one digit, so digits[0] below is
  // always in range.
  if (text.size() <= head.size() + tail.size()) return false;
  if (!MatchesPattern(head, text.substr(0, head.size()), 0)) return false;
  if (!MatchesPattern(tail, text.substr(text.size() - tail.size()), 0)) return false;
  std::string_view digits = text.substr(head.size(), text.size() - head.size() - tail.size());
  if (digits.size() > 4 || digits[0] == '0') return false;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= count;
}

std::string Expand(std::string_view pattern, int number) {
  std::string out(pattern);
  size_t hash = out.find('#');
  if (hash != std::string::npos) out.replace(hash, 1, std::to_string(number));
  return out;
}

// Skips `alternative` bars; an index past the last alternative stops at the last one. Example:
// "Rar3A_Key_#|Depth3D_Key_#" with 1 or with 5 both give "Depth3D_Key_#".
std::string_view Alternative(std::string_view section, int alternative) {
  for (; alternative > 0; --alternative) {
    size_t bar = section.find('|');
    if (bar == std::string_view::npos) break;
    section.remove_prefix(bar + 1);
  }
  return section.substr(0, section.find('|'));
}

}  // namespace

int32_t ChooseDominantEye(const std::string& value) {
  if (Contains(value, "LEFT_EYE")) return 0;
  if (Contains(value, "RIGHT_EYE")) return 1;
  return 2;  // MONO_EYE, and what names no eye
}

int32_t ChooseDepthBufferFormat(const std::string& value) {
  // Longest names first: "GL_DEPTH_COMPONENT" is part of several of them.
  static constexpr int32_t kSearchOrder[] = {0x81A5, 0x81A6, 0x8CAC, 0x8CAD, 0x84F9, 0x88F0, 0x81A7, 0x1902};
  // The first format in this order whose name occurs wins; text naming none, including the empty
  // key-missing value, gives 0.
  for (int32_t format : kSearchOrder)
    if (Contains(value, DepthFormatName(format))) return format;
  return 0;
}

int32_t ChooseDepthLinearisation(const std::string& value) {
  // The inverse forms contain the plain names, so they are tested first.
  static const struct {
    const char* name;
    int32_t mode;
  } kModes[] = {
      {"InverseRaw", 3}, {"InverseLinear", 4}, {"InverseLogarithmic", 5},
      {"Raw", 0},        {"Linear", 1},        {"Logarithmic", 2},
  };
  for (const auto& entry : kModes)
    if (Contains(value, entry.name)) return entry.mode;
  // Unmatched text, including an empty value, reads as Linear (1), while the table's no-file text
  // "Raw" gives 0.
  return 1;
}

int32_t ChooseDepthMapType(const std::string& value) {
  if (Contains(value, "Texture")) return 1;
  if (Contains(value, "Renderbuffer")) return 2;
  return 0;
}

int32_t ChooseDepthMapIndex(const std::string& value) {
  if (Contains(value, "Auto")) return 0;
  return IniTextToDecimal(value, 0);  // text that is no number counts as "Auto"
}

int32_t ChoosePresenterApi(const std::string& value) { return static_cast<int32_t>(ParsePresenterApi(value.c_str())); }

// Keyboard keys only: the developer keys are read with GetAsyncKeyState.
static int32_t ChooseKeyOr(const std::string& value, const char* fallback) {
  const int32_t code = KeyCodeFromName(value);
  // Only codes 1 to 255 are kept; any other result falls back to the code of the named default
  // key.
  return code > 0 && code < 0x100 ? code : KeyCodeFromName(fallback);
}
int32_t ChooseFrameAnalysisKey(const std::string& value) { return ChooseKeyOr(value, "F8"); }
int32_t ChooseHuntingHighlightKey(const std::string& value) { return ChooseKeyOr(value, "NUMPAD7"); }
int32_t ChooseRecenterKey(const std::string& value) { return ChooseKeyOr(value, "F9"); }

// The "eye" test ignores spaces, tabs and case, so " Eye " matches. The value's own fallback is
// kScreenAtEyeLevel, and the !(> 0) test also catches zero, negatives and NaN. Example: "1.6"
// gives 1.6, while "0" gives kScreenAtEyeLevel.
void FillScreenHeight(WrapperSettings& record, const std::string& value, const std::string& /*keyMissing*/) {
  std::string lower;
  for (char c : value)
    if (c != ' ' && c != '\t') lower += Lower(c);
  const float metres = IniTextToReal(value, kScreenAtEyeLevel);
  record.ScreenHeight = lower == "eye" || !(metres > 0.0f) ? kScreenAtEyeLevel : metres;
}

std::string SettingsKeySection(const SettingsKey& key, int number, int alternative) {
  return Expand(Alternative(key.section, alternative), number);
}

std::string SettingsKeyName(const SettingsKey& key, int number) { return Expand(key.name, number); }

bool KeyMissingBoolean(const SettingsKey& key) { return IniTextToBoolean(key.keyMissing, false); }
int32_t KeyMissingInteger(const SettingsKey& key) { return IniTextToInteger(key.keyMissing, 0); }
float KeyMissingReal(const SettingsKey& key) { return IniTextToReal(key.keyMissing, 0.0f); }

const SettingsKey* MatchSettingsKey(std::string_view section, std::string_view name) {
  for (const SettingsKey& key : kSettingsKeys) {
    if (!MatchesPattern(key.name, name, key.count)) continue;
    for (int alternative = 0;; ++alternative) {
      std::string_view pattern = Alternative(key.section, alternative);
      if (MatchesPattern(pattern, section, key.count)) return &key;
      // Alternative keeps returning the last alternative for larger indices, so the loop stops
      // once the pattern ends where the section string ends.
      if (pattern.data() + pattern.size() == key.section + std::strlen(key.section)) break;
    }
  }
  return nullptr;
}

// Only names count, not sections or readers, so "x" from both the key bindings and the custom
// params appears once. The set drops repeats while the vector keeps table order, and rows without
// '#' still yield one name because Expand leaves them unchanged.
std::vector<std::string> SettingsKeyNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const SettingsKey& key : kSettingsKeys) {
    const bool numbered = std::strchr(key.name, '#') != nullptr;
    for (int number = 1; number <= (numbered ? key.count : 1); ++number) {
      std::string name = Expand(key.name, number);
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace sl
