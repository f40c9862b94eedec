// The list of overlay windows: the main menu it makes and the flags it starts with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/overlay_frame.h"
#include "overlay/overlay_state.h"

namespace sl {
namespace {

// One menu entry as the test compares it: menu name, item label and the address of the flag it
// toggles; entries are equal only when all three match, so right labels on the wrong flag still
// fail.
struct Item {
  std::string menu, item;
  bool* flag;
  bool operator==(const Item& other) const {
    return menu == other.menu && item == other.item && flag == other.flag;
  }
};

// Lets gtest print a failing entry as "menu > item"; the flag pointer is left out.
std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << item.menu << " > " << item.item;
}

// Builds the menu from fresh settings with only 3DPostEffect set, copying each entry so whole
// lists compare in one EXPECT_EQ.
std::vector<Item> Menu(bool depth3D) {
  WrapperSettings settings;
  settings._3DPostEffect = depth3D;
  std::vector<Item> items;
  for (const OverlayMenuItem& i : OverlayMenuItems(GetOverlayState(), settings)) items.push_back({i.menu, i.item, i.flag});
  return items;
}

TEST(OverlayWindows, TheMenuOffersEachWindowUnderItsMenuWithItsFlag) {
  OverlayState& o = GetOverlayState();
  const std::vector<Item> shaders = {
      {"Stereo 3D", "Shader Manager", &o.shaderManagerOpen},
      {"Stereo 3D", "Original Shaders Viewer", &o.originalShadersViewerOpen},
      {"Stereo 3D", "Replaced Shaders Editor", &o.replacedShadersEditorOpen},
      {"Stereo 3D", "Frame Analysis (record the next pair)", &o.frameAnalysisAsked},
  };
  const std::vector<Item> rest = {
      {"Configuration Files", "Open Stereoloom.ini (config)", &o.settingsEditorOpen},
      {"Configuration Files", "Open Stereoloom.ini (log)", &o.logViewerOpen},
      {"Info", "About", &o.aboutOpen},
  };
  std::vector<Item> without = shaders;
  without.insert(without.end(), rest.begin(), rest.end());
  // The Depth3D entries come before the shader windows, so their order is checked as well.
  std::vector<Item> with = {{"Stereo 3D", "Depth3D - Depth Editor", &o.depthEditorOpen},
                            {"Stereo 3D", "Depth3D - Shader Editor", &o.depthShaderEditorOpen}};
  with.insert(with.end(), without.begin(), without.end());
  EXPECT_EQ(Menu(false), without);  // the Depth3D windows exist only with 3DPostEffect
  EXPECT_EQ(Menu(true), with);
}

// Moves flags away from their start values first, so the reset has something to undo in each
// direction: the overlay hidden, windows closed, About open.
TEST(OverlayWindows, FlagsStartAsTheListSays) {
  OverlayState& o = GetOverlayState();
  o.overlayVisible = true;
  o.shaderManagerOpen = o.logViewerOpen = o.depthEditorOpen = true;
  o.aboutOpen = false;
  // The checks below read through o, so they see what the reset wrote into the shared state.
  ResetOverlayStateForTesting();
  EXPECT_FALSE(o.overlayVisible);
  for (bool* flag : {&o.depthEditorOpen, &o.depthShaderEditorOpen, &o.shaderManagerOpen, &o.originalShadersViewerOpen,
                     &o.replacedShadersEditorOpen, &o.settingsEditorOpen, &o.logViewerOpen})
    EXPECT_FALSE(*flag);
  EXPECT_TRUE(o.aboutOpen);  // the welcome window opens at start
}

}  // namespace
}  // namespace sl
