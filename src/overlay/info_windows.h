#pragma once
// The four information windows: welcome, shortcut keys, rendering statistics and the VR
// controls notice. No title bar, no input; drawn by DrawOverlay inside an ImGui frame.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace sl {

inline constexpr const char* kRenderStatsTitle = "3D Vision Rendering Stats";
inline constexpr const char* kShortcutKeysTitle = "Shortcut Keys [Press \"HOME\" Key to hide]:";
inline constexpr const char* kWelcomeTitle = "Welcome";
inline constexpr const char* kVRNoticeTitle = "VR Controls notification";
// How long the welcome window stays open by itself, in milliseconds.
inline constexpr uint64_t kWelcomeAutoCloseMs = 7000;

// Each does nothing when its flag is false. DrawWelcome clears `open` when its time is up.
void DrawWelcome(bool& open, bool overlayVisible);
void DrawShortcutKeys(bool open);
void DrawRenderStats(bool open);
void DrawVRControlsNotice();

// The mode line of the statistics; null for a RenderMode without one.
const char* RenderModeText(int renderMode);
// One line of the shortcut list: key name, type suffix, " - ", description.
std::string ShortcutLine(const KeyBinding& binding);

// The welcome window's logo: 293 x 210, blue-green-red, rows padded to 4 bytes, bottom row first.
inline constexpr int kLogoWidth = 293;
inline constexpr int kLogoHeight = 210;
const std::vector<unsigned char>& LogoPixels();

// Milliseconds of a monotonic clock (GetTickCount64 on Windows).
using TickSource = uint64_t (*)();
void SetTickSourceForTesting(TickSource source);  // null puts the real clock back
// Makes the logo texture from LogoPixels(); 0 when it cannot (the window then keeps the logo's
// place empty). Set by the OpenGL back-end.
using LogoTextureMaker = unsigned (*)();
void SetLogoTextureMaker(LogoTextureMaker maker);
// The welcome window's start time, auto-close flag and logo, and the shortcut list's width.
void ResetInfoWindowsForTesting();

}  // namespace sl
