#pragma once
// Hot-key bindings from the "Rar3A_Key_N" / "Depth3D_Key_N" sections and the key-name table.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace sl {

inline constexpr int32_t kBindingOnce = 10;
inline constexpr int32_t kBindingHold = 20;
inline constexpr int32_t kBindingToggle = 30;

struct KeyNameRow {
  const char* name;
  int32_t code;
};

// Keyboard names (virtual-key codes, ascending, several names per code), then the game-pad
// names, in lookup order.
const std::vector<KeyNameRow>& KeyNameTable();

// A single letter or digit (any case), "0x" and hexadecimal digits, or a table name with an
// optional "VK_" prefix (case ignored); -1 when none applies.
int32_t KeyCodeFromName(std::string_view text);
// The first table name of the code, or "missing".
const char* KeyNameFromCode(int32_t code);
// "once", "hold", "toggle" searched in that order (case-sensitive); 0 when none is found.
int32_t BindingTypeFromText(const std::string& text);

// Re-reads the settings file into SettingsText and, when it parses cleanly, replaces
// KeyBindings and DescribedBindingCount (the new list is swapped in under KeyBindingsLock).
void ReadKeyBindings(WrapperSettings* settings);

// Held by whoever walks KeyBindings while a reload may happen; the accessors below take it.
std::recursive_mutex& KeyBindingsLock();

// The key code of binding `index`, or -1 past the end.
int32_t BindingKey(const WrapperSettings& settings, int32_t index);
// x, y, z, w of binding `index` (-1 = leave alone); false, and all -1, past the end.
bool BindingCustomParams(const WrapperSettings& settings, int32_t index, float params[4]);
bool BindingToggleActive(const WrapperSettings& settings, int32_t index);
// Sets the flag of binding `index` and clears it on every other binding.
void SetBindingToggleActive(WrapperSettings* settings, int32_t index, bool active);

}  // namespace sl
