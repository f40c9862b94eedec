#pragma once
// Every RenderMode the library knows, with what each one means to the presenters, the settings
// reader and the overlay: the one table the rest asks. `RenderMode` in the settings stays a
// plain integer, as the file has it; a value outside the table has no entry.

#include <cstdint>

namespace sl {

enum class RenderModeId : int32_t {
  k3DVision = 0,
  kVr = 1,
  kSideBySide = 2,
  kSideBySideSwapped = 3,
  kTopBottom = 4,
  kTopBottomSwapped = 5,
  kRowInterleaved = 6,
  kRowInterleavedSwapped = 7,
  kColumnInterleaved = 8,
  kColumnInterleavedSwapped = 9,
  kAnaglyphRedCyan = 20,
  kAnaglyphGreenMagenta = 21,
  kOpenXrVirtualScreen = 22,
  kSpatialLabs = 99,
};

// How the composed picture holds the two eye images.
enum class EyeLayout : uint8_t {
  kLeftImage,          // one image, the left eye's (a driver or module takes the pair itself)
  kSideBySide,         // two halves, left and right
  kTopBottom,          // two halves, top and bottom
  kRowInterleaved,     // alternate rows
  kColumnInterleaved,  // alternate columns
  kAnaglyph,           // both mixed into one picture through a colour matrix
};

struct RenderModeInfo {
  RenderModeId id;
  const char* name;     // the statistics window's mode line
  EyeLayout layout;
  bool rightFirst;      // the right image takes the left half, the top half or the even lines
  bool direct3D;        // the Direct3D presenter shows it (3D Vision itself, the rest in Direct3D 11)
  bool openGL;          // the OpenGL presenter shows it as it is
  bool displayModule;   // a display module takes the pair (the OpenGL presenter shows `fallback`)
  bool doublesConvergence;  // the settings' and key bindings' convergence is doubled
  RenderModeId fallback;    // what the OpenGL presenter shows when it cannot show this one
};

inline constexpr RenderModeInfo kRenderModes[] = {
    // System texts: "Steam VR" and "Spatial Labs" are how the statistics window names these.
    {RenderModeId::k3DVision, "Nvidia 3D Vision Render Mode.", EyeLayout::kLeftImage, false, true, true, false,
     false, RenderModeId::k3DVision},
    {RenderModeId::kVr, "Steam VR Render Mode.", EyeLayout::kLeftImage, false, true, false, true, true,
     RenderModeId::kSideBySide},
    {RenderModeId::kSideBySide, "Side-by-Side(L/R) Render Mode.", EyeLayout::kSideBySide, false, true, true, false,
     false, RenderModeId::kSideBySide},
    {RenderModeId::kSideBySideSwapped, "Side-by-Side(R/L) Render Mode.", EyeLayout::kSideBySide, true, true, true,
     false, false, RenderModeId::kSideBySideSwapped},
    {RenderModeId::kTopBottom, "Top-Bottom(L/R) Render Mode.", EyeLayout::kTopBottom, false, true, true, false,
     false, RenderModeId::kTopBottom},
    {RenderModeId::kTopBottomSwapped, "Top-Bottom(R/L) Render Mode.", EyeLayout::kTopBottom, true, true, true,
     false, false, RenderModeId::kTopBottomSwapped},
    {RenderModeId::kRowInterleaved, "Interleaved(L/R) Render Mode.", EyeLayout::kRowInterleaved, false, true, true,
     false, false, RenderModeId::kRowInterleaved},
    {RenderModeId::kRowInterleavedSwapped, "Interleaved(R/L) Render Mode.", EyeLayout::kRowInterleaved, true, true,
     true, false, false, RenderModeId::kRowInterleavedSwapped},
    {RenderModeId::kColumnInterleaved, "Vertical Interleaved(L/R) Render Mode.", EyeLayout::kColumnInterleaved,
     false, true, true, false, false, RenderModeId::kColumnInterleaved},
    {RenderModeId::kColumnInterleavedSwapped, "Vertical Interleaved(R/L) Render Mode.",
     EyeLayout::kColumnInterleaved, true, true, true, false, false, RenderModeId::kColumnInterleavedSwapped},
    // Anaglyph, for paper glasses: the OpenGL presenter's only.
    {RenderModeId::kAnaglyphRedCyan, "Anaglyph Red-Cyan Render Mode.", EyeLayout::kAnaglyph, false, false, true,
     false, false, RenderModeId::kAnaglyphRedCyan},
    {RenderModeId::kAnaglyphGreenMagenta, "Anaglyph Green-Magenta Render Mode.", EyeLayout::kAnaglyph, false, false,
     true, false, false, RenderModeId::kAnaglyphGreenMagenta},
    // A headset through OpenXR: the OpenGL presenter's only. The window shows the left image while
    // the headset shows the pair, side by side while there is none.
    {RenderModeId::kOpenXrVirtualScreen, "OpenXR Virtual Screen Render Mode.", EyeLayout::kLeftImage, false, false,
     true, false, false, RenderModeId::kSideBySide},
    {RenderModeId::kSpatialLabs, "Spatial Labs Render Mode.", EyeLayout::kLeftImage, false, true, false, true,
     false, RenderModeId::kSideBySide},
};

constexpr bool RenderModeIdsAreUnique() {
  for (const RenderModeInfo& a : kRenderModes) {
    int count = 0;
    for (const RenderModeInfo& b : kRenderModes) count += a.id == b.id;
    if (count != 1) return false;
  }
  return true;
}
static_assert(RenderModeIdsAreUnique(), "a render mode is listed twice");

// The entry of a RenderMode value; null for a value outside the table.
constexpr const RenderModeInfo* FindRenderMode(int32_t mode) {
  for (const RenderModeInfo& info : kRenderModes)
    if (static_cast<int32_t>(info.id) == mode) return &info;
  return nullptr;
}

constexpr int32_t ModeValue(RenderModeId id) { return static_cast<int32_t>(id); }

// NVIDIA 3D Vision: the driver shows the pair. Every other mode is an ordinary picture or a
// display module's.
constexpr bool Is3DVision(int32_t mode) { return mode == ModeValue(RenderModeId::k3DVision); }

// The OpenXR virtual screen: the OpenGL presenter hands the pair to a headset.
constexpr bool IsHeadsetMode(int32_t mode) { return mode == ModeValue(RenderModeId::kOpenXrVirtualScreen); }

// The settings' convergence and the key bindings' are doubled for the VR module.
constexpr bool RenderModeDoublesConvergence(int32_t mode) {
  const RenderModeInfo* info = FindRenderMode(mode);
  return info && info->doublesConvergence;
}

}  // namespace sl
