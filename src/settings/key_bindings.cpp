/*
 * Converts key names from the settings file to key codes and back, and loads the numbered
 * key-binding sections into the settings' binding list. ReadKeyBindings builds a new list from an
 * IniReader without holding a lock, then swaps it in under the process-wide recursive mutex from
 * KeyBindingsLock. BindingKey, BindingCustomParams, BindingToggleActive and SetBindingToggleActive
 * all take that same mutex, so each of them sees either the whole old list or the whole new one.
 * An index outside the list gets a fallback answer instead of an error.
 */
#include "settings/key_bindings.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "settings/ini_reader.h"
#include "settings/render_modes.h"
#include "settings/settings_keys.h"

namespace sl {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The sizes must match, and only ASCII letters are folded, so "vk_" matches "VK_".
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The %x scan conversion: blanks, a sign, an optional 0x, hexadecimal digits; saturates at
// 32 bits as an unsigned long does on Windows. False when no digit is read.
bool ScanHex(std::string_view text, int32_t* code) {
  // The blanks skipped are the space and tab through carriage return, the C isspace set.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix is skipped only when a hex digit follows it; "0x" on its own reads its 0 and stops
  // at the x.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && HexDigit(text[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
    any = true;
    // Capping at 0xFFFFFFFF stops growth, so nine or more digits saturate instead of overflowing.
    value = std::min<uint64_t>(0xFFFFFFFFu, value * 16 + static_cast<uint64_t>(HexDigit(text[i])));
  }
  if (!any) return false;
  uint32_t bits = static_cast<uint32_t>(value);
  // Negation wraps modulo 2^32: "-1" gives the bits 0xFFFFFFFF, which the cast reads as -1, and
  // "-10" gives -16.
  if (negative) bits = 0u - bits;
  *code = static_cast<int32_t>(bits);
  return true;
}

// Several names share a code, and KeyNameFromCode returns the first row with that code, so row
// order decides the printed name; 0x08, for example, prints as BACK.
const KeyNameRow kKeyNames[] = {
    {"LBUTTON", 0x01}, {"RBUTTON", 0x02}, {"CANCEL", 0x03}, {"MBUTTON", 0x04}, {"XBUTTON1", 0x05},
    {"XBUTTON2", 0x06}, {"BACK", 0x08}, {"BACKSPACE", 0x08}, {"BACK_SPACE", 0x08}, {"TAB", 0x09},
    {"CLEAR", 0x0C}, {"RETURN", 0x0D}, {"ENTER", 0x0D}, {"SHIFT", 0x10}, {"CONTROL", 0x11}, {"CTRL", 0x11},
    {"MENU", 0x12}, {"ALT", 0x12}, {"PAUSE", 0x13},
    {"CAPITAL", 0x14}, {"CAPS", 0x14}, {"CAPSLOCK", 0x14}, {"CAPS_LOCK", 0x14},
    {"KANA", 0x15}, {"HANGUEL", 0x15}, {"HANGUL", 0x15}, {"JUNJA", 0x17}, {"FINAL", 0x18},
    {"HANJA", 0x19}, {"KANJI", 0x19}, {"ESCAPE", 0x1B}, {"CONVERT", 0x1C}, {"NONCONVERT", 0x1D},
    {"ACCEPT", 0x1E}, {"MODECHANGE", 0x1F}, {"SPACE", 0x20},
    {"PRIOR", 0x21}, {"PGUP", 0x21}, {"PAGEUP", 0x21}, {"PAGE_UP", 0x21},
    {"NEXT", 0x22}, {"PGDN", 0x22}, {"PAGEDOWN", 0x22}, {"PAGE_DOWN", 0x22}, {"END", 0x23}, {"HOME", 0x24},
    {"LEFT", 0x25}, {"UP", 0x26}, {"RIGHT", 0x27}, {"DOWN", 0x28}, {"SELECT", 0x29}, {"PRINT", 0x2A},
    {"EXECUTE", 0x2B}, {"SNAPSHOT", 0x2C}, {"PRSCR", 0x2C}, {"PRINTSCREEN", 0x2C}, {"PRINT_SCREEN", 0x2C},
    {"INSERT", 0x2D}, {"DELETE", 0x2E}, {"HELP", 0x2F},
    {"LWIN", 0x5B}, {"LEFT_WIN", 0x5B}, {"LEFT_WINDOWS", 0x5B},
    {"RWIN", 0x5C}, {"RIGHT_WIN", 0x5C}, {"RIGHT_WINDOWS", 0x5C}, {"APPS", 0x5D}, {"SLEEP", 0x5F},
    {"NUMPAD0", 0x60}, {"NUMPAD1", 0x61}, {"NUMPAD2", 0x62}, {"NUMPAD3", 0x63}, {"NUMPAD4", 0x64},
    {"NUMPAD5", 0x65}, {"NUMPAD6", 0x66}, {"NUMPAD7", 0x67}, {"NUMPAD8", 0x68}, {"NUMPAD9", 0x69},
    {"MULTIPLY", 0x6A}, {"ADD", 0x6B}, {"SEPARATOR", 0x6C}, {"SUBTRACT", 0x6D}, {"DECIMAL", 0x6E},
    {"DIVIDE", 0x6F}, {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B}, {"F13", 0x7C},
    {"F14", 0x7D}, {"F15", 0x7E}, {"F16", 0x7F}, {"F17", 0x80}, {"F18", 0x81}, {"F19", 0x82}, {"F20", 0x83},
    {"F21", 0x84}, {"F22", 0x85}, {"F23", 0x86}, {"F24", 0x87}, {"NUMLOCK", 0x90}, {"SCROLL", 0x91},
    {"LSHIFT", 0xA0}, {"LEFT_SHIFT", 0xA0}, {"RSHIFT", 0xA1}, {"RIGHT_SHIFT", 0xA1},
    {"LCONTROL", 0xA2}, {"LEFT_CONTROL", 0xA2}, {"LCTRL", 0xA2}, {"LEFT_CTRL", 0xA2},
    {"RCONTROL", 0xA3}, {"RIGHT_CONTROL", 0xA3}, {"RCTRL", 0xA3}, {"RIGHT_CTRL", 0xA3},
    {"LMENU", 0xA4}, {"LEFT_MENU", 0xA4}, {"LALT", 0xA4}, {"LEFT_ALT", 0xA4},
    {"RMENU", 0xA5}, {"RIGHT_MENU", 0xA5}, {"RALT", 0xA5}, {"RIGHT_ALT", 0xA5}, {"BROWSER_BACK", 0xA6},
    {"BROWSER_FORWARD", 0xA7}, {"BROWSER_REFRESH", 0xA8}, {"BROWSER_STOP", 0xA9}, {"BROWSER_SEARCH", 0xAA},
    {"BROWSER_FAVORITES", 0xAB}, {"BROWSER_HOME", 0xAC}, {"VOLUME_MUTE", 0xAD}, {"VOLUME_DOWN", 0xAE},
    {"VOLUME_UP", 0xAF}, {"MEDIA_NEXT_TRACK", 0xB0}, {"MEDIA_PREV_TRACK", 0xB1}, {"MEDIA_STOP", 0xB2},
    {"MEDIA_PLAY_PAUSE", 0xB3}, {"LAUNCH_MAIL", 0xB4}, {"LAUNCH_MEDIA_SELECT", 0xB5}, {"LAUNCH_APP1", 0xB6},
    {"LAUNCH_APP2", 0xB7},
    {"OEM_1", 0xBA}, {";", 0xBA}, {":", 0xBA}, {"COLON", 0xBA}, {"SEMICOLON", 0xBA}, {"SEMI_COLON", 0xBA},
    {"OEM_PLUS", 0xBB}, {"=", 0xBB}, {"PLUS", 0xBB}, {"EQUALS", 0xBB},
    {"OEM_COMMA", 0xBC}, {",", 0xBC}, {"<", 0xBC}, {"COMMA", 0xBC},
    {"OEM_MINUS", 0xBD}, {"MINUS", 0xBD}, {"UNDERSCORE", 0xBD}, {"_", 0xBD},
    {"OEM_PERIOD", 0xBE}, {".", 0xBE}, {">", 0xBE}, {"PERIOD", 0xBE},
    {"OEM_2", 0xBF}, {"/", 0xBF}, {"?", 0xBF}, {"SLASH", 0xBF}, {"FORWARD_SLASH", 0xBF}, {"QUESTION", 0xBF}, {"QUESTION_MARK", 0xBF},
    {"OEM_3", 0xC0}, {"`", 0xC0}, {"~", 0xC0}, {"TILDE", 0xC0}, {"GRAVE", 0xC0},
    {"OEM_4", 0xDB}, {"[", 0xDB}, {"{", 0xDB},
    {"OEM_5", 0xDC}, {"\\", 0xDC}, {"|", 0xDC}, {"BACKSLASH", 0xDC}, {"BACK_SLASH", 0xDC}, {"PIPE", 0xDC}, {"VERTICAL_BAR", 0xDC},
    {"OEM_6", 0xDD}, {"]", 0xDD}, {"}", 0xDD},
    {"OEM_7", 0xDE}, {"'", 0xDE}, {"\"", 0xDE}, {"QUOTE", 0xDE}, {"DOUBLE_QUOTE", 0xDE}, {"OEM_8", 0xDF},
    {"OEM_102", 0xE2}, {"PROCESSKEY", 0xE5}, {"ATTN", 0xF6}, {"CRSE", 0xF7}, {"EXSE", 0xF8},
    {"EREOF", 0xF9}, {"PLAY", 0xFA}, {"ZOOM", 0xFB}, {"NONAME", 0xFC}, {"PA1", 0xFD}, {"OEM_CLEAR", 0xFE},
    // Game-pad codes: the XInput button bit in one hexadecimal digit, 0xF in the other three.
    {"XINPUT_GAMEPAD_DPAD_UP", 0xFFF1}, {"XINPUT_GAMEPAD_DPAD_DOWN", 0xFFF2},
    {"XINPUT_GAMEPAD_DPAD_LEFT", 0xFFF4}, {"XINPUT_GAMEPAD_DPAD_RIGHT", 0xFFF8},
    {"XINPUT_GAMEPAD_START", 0xFF1F}, {"XINPUT_GAMEPAD_BACK", 0xFF2F},
    {"XINPUT_GAMEPAD_LEFT_THUMB", 0xFF4F}, {"XINPUT_GAMEPAD_RIGHT_THUMB", 0xFF8F},
    {"XINPUT_GAMEPAD_LEFT_SHOULDER", 0xF1FF}, {"XINPUT_GAMEPAD_RIGHT_SHOULDER", 0xF2FF},
    {"XINPUT_GAMEPAD_A", 0x1FFF}, {"XINPUT_GAMEPAD_B", 0x2FFF}, {"XINPUT_GAMEPAD_X", 0x4FFF},
    {"XINPUT_GAMEPAD_Y", 0x8FFF}, {"XINPUT_GAMEPAD_LEFT_TRIGGER", 0x1111},
    {"XINPUT_GAMEPAD_RIGHT_TRIGGER", 0x2222},
};

// The binding keys' rows: their names, family sections and what a missing key reads as.
constexpr const SettingsKey& kKey = FindSettingsKey(SettingsReader::kKeyBindings, "Key");
constexpr const SettingsKey& kSeparation = FindSettingsKey(SettingsReader::kKeyBindings, "Separation");
constexpr const SettingsKey& kConvergence = FindSettingsKey(SettingsReader::kKeyBindings, "Convergence");
constexpr const SettingsKey& kX = FindSettingsKey(SettingsReader::kKeyBindings, "x");
constexpr const SettingsKey& kY = FindSettingsKey(SettingsReader::kKeyBindings, "y");
constexpr const SettingsKey& kZ = FindSettingsKey(SettingsReader::kKeyBindings, "z");
constexpr const SettingsKey& kW = FindSettingsKey(SettingsReader::kKeyBindings, "w");
constexpr const SettingsKey& kType = FindSettingsKey(SettingsReader::kKeyBindings, "Type");
constexpr const SettingsKey& kDescription = FindSettingsKey(SettingsReader::kKeyBindings, "Description");

// Uses the row's missing-key real as the default, and text that does not convert gets the same
// default through IniTextToReal.
float Real(const IniReader& ini, const std::string& section, const SettingsKey& key) {
  return ini.GetReal(section, key.name, KeyMissingReal(key));
}

}  // namespace

const std::vector<KeyNameRow>& KeyNameTable() {
  // Copied from the fixed array once, on the first call; since C++11, starting a function-local
  // static is thread-safe.
  static const std::vector<KeyNameRow> table(std::begin(kKeyNames), std::end(kKeyNames));
  return table;
}

int32_t KeyCodeFromName(std::string_view text) {
  // A single letter or digit is its own code in upper case, so "a" gives 'A'. Other single
  // characters, such as ";", fall through to the table.
  if (text.size() == 1) {
    char upper = AsciiUpper(text[0]);
    if ((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'Z')) return upper;
  }
  // Only a lowercase "0x" prefix selects hex: "0x41" gives 0x41, and an unreadable rest gives -1.
  // "0X41" goes on to the name lookup.
  if (text.substr(0, 2) == "0x") {
    int32_t code;
    return ScanHex(text.substr(2), &code) ? code : -1;
  }
  std::string_view name = text;
  // The VK_ prefix is dropped in any case, so "vk_f5" finds the F5 row; the one-character path
  // above has already run on the full text.
  if (name.size() >= 3 && EqualIgnoringCase(name.substr(0, 3), "VK_")) name.remove_prefix(3);
  for (const KeyNameRow& row : kKeyNames)
    if (EqualIgnoringCase(name, row.name)) return row.code;
  return -1;
}

const char* KeyNameFromCode(int32_t code) {
  for (const KeyNameRow& row : kKeyNames)
    if (row.code == code) return row.name;
  // Codes with no row in the table print as "missing", and that includes letters and digits.
  return "missing";
}

// A plain, case-sensitive substring search, tried in the order once, hold, toggle: "hold once" is
// a once binding, and text with none of them gives 0.
int32_t BindingTypeFromText(const std::string& text) {
  if (text.find("once") != std::string::npos) return kBindingOnce;
  if (text.find("hold") != std::string::npos) return kBindingHold;
  if (text.find("toggle") != std::string::npos) return kBindingToggle;
  return 0;
}

void ReadKeyBindings(WrapperSettings* settings) {
  if (!settings) return;
  // SettingsText is refilled before the parse check, so it changes even when the binding list does
  // not; a failed read leaves it empty.
  std::string path = SettingsFilePath();
  ReadIniText(path, &settings->SettingsText);
  // A file that cannot be read gives ParseError -1, which also keeps the old list.
  IniReader ini = IniReader::FromFile(path);
  if (ini.ParseError() != 0) return;  // the list stays as it was

  std::vector<KeyBinding> bindings;
  int32_t described = 0;
  // [Rar3A_Key_N], or the second family, [Depth3D_Key_N], with 3DPostEffect.
  const int family = settings->_3DPostEffect ? 1 : 0;
  // Sections are read from 1 up to MaxKeyBindings, and the first one whose Key reads empty ends
  // the list, so sections after a gap are never read.
  for (int32_t n = 1; n <= settings->MaxKeyBindings; ++n) {
    std::string section = SettingsKeySection(kKey, n, family);
    std::string key = ini.Get(section, kKey.name, kKey.keyMissing);
    if (key.empty()) break;
    KeyBinding binding;
    // A name that KeyCodeFromName cannot resolve still adds a binding, with key -1.
    binding.key = KeyCodeFromName(key);
    binding.separation = Real(ini, section, kSeparation);
    binding.convergence = Real(ini, section, kConvergence);
    // A value of -1 is left as it is; any other value is doubled, so 0.5 becomes 1.0.
    if (RenderModeDoublesConvergence(settings->RenderMode) && binding.convergence != -1.0f) binding.convergence *= 2.0f;
    binding.x = Real(ini, section, kX);
    binding.y = Real(ini, section, kY);
    binding.z = Real(ini, section, kZ);
    binding.w = Real(ini, section, kW);
    binding.type = BindingTypeFromText(ini.Get(section, kType.name, kType.keyMissing));
    binding.description = ini.Get(section, kDescription.name, kDescription.keyMissing);
    if (!binding.description.empty()) ++described;
    // A reload starts every binding untoggled with a last state of zero, so earlier toggle state
    // does not carry over.
    binding.toggleActive = false;
    binding.lastState = 0;
    bindings.push_back(std::move(binding));
  }

  {
    // The swap trades buffers without copying bindings, and the described count is set under the
    // same lock so it always matches the list.
    std::lock_guard<std::recursive_mutex> lock(KeyBindingsLock());
    settings->KeyBindings.swap(bindings);
    settings->DescribedBindingCount = described;
  }
  // The old list goes with `bindings`, outside the lock.
}

std::recursive_mutex& KeyBindingsLock() {
  // Recursive, so a thread that already holds it may call the accessors below, each of which locks
  // it again.
  static std::recursive_mutex lock;
  return lock;
}

int32_t BindingKey(const WrapperSettings& settings, int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(KeyBindingsLock());
  // Returns -1 for any index outside the list, negative ones included.
  if (index < 0 || static_cast<size_t>(index) >= settings.KeyBindings.size()) return -1;
  return settings.KeyBindings[index].key;
}

bool BindingCustomParams(const WrapperSettings& settings, int32_t index, float params[4]) {
  std::lock_guard<std::recursive_mutex> lock(KeyBindingsLock());
  // params must hold four floats; for an out-of-range index all four become -1 and the call
  // returns false.
  if (index < 0 || static_cast<size_t>(index) >= settings.KeyBindings.size()) {
    params[0] = params[1] = params[2] = params[3] = -1.0f;
    return false;
  }
  const KeyBinding& binding = settings.KeyBindings[index];
  params[0] = binding.x;
  params[1] = binding.y;
  params[2] = binding.z;
  params[3] = binding.w;
  return true;
}

bool BindingToggleActive(const WrapperSettings& settings, int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(KeyBindingsLock());
  if (index < 0 || static_cast<size_t>(index) >= settings.KeyBindings.size()) return false;
  return settings.KeyBindings[index].toggleActive;
}

void SetBindingToggleActive(WrapperSettings* settings, int32_t index, bool active) {
  std::lock_guard<std::recursive_mutex> lock(KeyBindingsLock());
  // Keeps the toggle exclusive: only `index` can end up active, and every other binding is
  // cleared. With four bindings, index 2 with active true gives false, false, true, false; an
  // out-of-range index, or active false, clears them all.
  for (size_t i = 0; i < settings->KeyBindings.size(); ++i)
    settings->KeyBindings[i].toggleActive = (static_cast<int32_t>(i) == index) && active;
}

}  // namespace sl
