/*
 * Turns the SL_OVERLAY_WINDOWS table into one row per window: where its open flag lives
 * (OverlayState, StereoState or nowhere), when it shows and its optional menu item.
 * OverlayMenuItems gathers the offered items grouped by menu, in each menu's first order of
 * appearance; DrawMainMenu makes one ImGui menu per group. DrawOverlayWindows draws the menu bar
 * while the overlay is visible, then each window whose rule holds, in table order.
 */
#include "overlay/overlay_frame.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include <imgui.h>

#include "depth3d/depth_sources.h"
#include "overlay/info_windows.h"
#include "overlay/overlay_windows.h"
#include "overlay/shader_windows.h"
#include "overlay/tool_windows.h"
#include "present/display_modules.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using Shown = OverlayWindowShown;

struct OverlayWindow {
  const char* menu;  // null: no menu item
  const char* item;
  Shown shown;
  // Exactly one of flag and stereoFlag is set for an Overlay or Stereo row; both are null for
  // None.
  bool OverlayState::*flag;                     // owner Overlay
  std::atomic<bool> StereoState::*stereoFlag;   // owner Stereo
  void (*draw)(bool& open);
};

#define SL_WINDOW_FLAG_Overlay(flag) &OverlayState::flag, nullptr
#define SL_WINDOW_FLAG_Stereo(flag) nullptr, &StereoState::flag
#define SL_WINDOW_FLAG_None(flag) nullptr, nullptr
#define SL_WINDOW_ROW(owner, flag, atStart, menu, item, shown, draw) \
  OverlayWindow{menu, item, Shown::shown, SL_WINDOW_FLAG_##owner(flag), draw},
constexpr OverlayWindow kWindows[] = {SL_OVERLAY_WINDOWS(SL_WINDOW_ROW)};

constexpr bool MenuItemsToggleOverlayFlags() {
  for (const OverlayWindow& w : kWindows)
    if ((w.menu != nullptr) != (w.item != nullptr) || (w.menu && !w.flag)) return false;
  return true;
}
static_assert(MenuItemsToggleOverlayFlags(), "a menu item needs an item text and a flag of OverlayState");

bool SameText(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Depth3D's windows, and their menu items, exist only with 3DPostEffect.
bool Offered(const OverlayWindow& window, const WrapperSettings& settings) {
  // Only kWhileVisibleWithDepth3D rows depend on _3DPostEffect; every other row is always offered.
  return window.shown != Shown::kWhileVisibleWithDepth3D || settings._3DPostEffect;
}

bool Shows(const OverlayWindow& window, const OverlayState& overlay, const WrapperSettings& settings) {
  switch (window.shown) {
    case Shown::kWhileVisible: return overlay.overlayVisible;
    case Shown::kWhileVisibleWithDepth3D: return settings._3DPostEffect && overlay.overlayVisible;
    case Shown::kAlways: return true;
    case Shown::kInDevMode: return settings.DevMode;
    case Shown::kWhileVrHasInput: return GetVrModule().vrSetupControlsActive.load();
  }
  return false;
}

void DrawMainMenu(OverlayState& overlay, const WrapperSettings& settings) {
  if (!ImGui::BeginMainMenuBar()) return;
  const std::vector<OverlayMenuItem> items = OverlayMenuItems(overlay, settings);
  // Items of one menu are adjacent, so the inner loop consumes one group, even when
  // ImGui::BeginMenu returns false.
  for (auto item = items.begin(); item != items.end();) {
    const char* menu = item->menu;
    const bool open = ImGui::BeginMenu(menu);
    for (; item != items.end() && SameText(item->menu, menu); ++item)
      if (open) ImGui::MenuItem(item->item, nullptr, item->flag);
    if (open) ImGui::EndMenu();
  }
  ImGui::EndMainMenuBar();
}

}  // namespace

std::vector<OverlayMenuItem> OverlayMenuItems(OverlayState& overlay, const WrapperSettings& settings) {
  std::vector<OverlayMenuItem> items;
  for (const OverlayWindow* first = std::begin(kWindows); first != std::end(kWindows); ++first) {
    if (!first->menu) continue;
    bool earlier = false;
    // Skips a menu already gathered: for menus A, B, A in that order the result is A's two rows,
    // then B's.
    for (const OverlayWindow* w = std::begin(kWindows); w != first; ++w) earlier |= SameText(w->menu, first->menu);
    if (earlier) continue;
    for (const OverlayWindow* w = first; w != std::end(kWindows); ++w)
      if (SameText(w->menu, first->menu) && Offered(*w, settings)) items.push_back({w->menu, w->item, &(overlay.*w->flag)});
  }
  return items;
}

void DrawOverlayWindows(OverlayState& overlay, const WrapperSettings& settings) {
  // The key thread may hide the overlay at any moment: each window asks again, so the tool
  // windows stop at the first point where it is hidden.
  if (overlay.overlayVisible) DrawMainMenu(overlay, settings);
  StereoState& stereo = GetStereoState();
  for (const OverlayWindow& window : kWindows) {
    if (!Shows(window, overlay, settings)) continue;
    if (window.flag) {
      // Passed by reference, so a window that closes itself clears its OverlayState flag.
      window.draw(overlay.*window.flag);
    } else if (window.stereoFlag) {
      // The hotkeys own these switches; the window only reads them.
      bool open = stereo.*window.stereoFlag;
      window.draw(open);
    } else {
      // Always open, and the window cannot close itself.
      bool open = true;
      window.draw(open);
    }
  }
}

}  // namespace sl
