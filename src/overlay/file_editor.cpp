/*
 * Keeps a text editor widget in step with one file on disk. Bind records the file's present bytes
 * in the watch, Load sets the text that edits are measured against, and Save writes only while the
 * disk still matches what was remembered. DrawNotices runs each frame: while edits are unsaved it
 * asks the watch every 60 frames whether the disk changed, shows the red notices, and offers to
 * reload or keep the text. Each of those choices remembers the disk's current bytes again.
 */
#include "overlay/file_editor.h"

#include <imgui.h>

#include "settings/log.h"

namespace sl {
namespace {

constexpr int kFramesBetweenDiskChecks = 60;
const ImVec4 kRed(1, 0, 0, 1);

}  // namespace

void FileEditor::Load(const std::string& text) {
  loaded = text;
  widget.SetText(text);
}

void FileEditor::Bind(const std::string& path) {
  std::string disk;
  ReadWholeFile(path, &disk);
  watch.Remember(path, disk);
  conflict = false;
}

bool FileEditor::Save() {
  const std::string text = widget.GetText();
  if (watch.Path().empty()) {
    saveError = "No file to save into";
    WriteLog("Save failed: %s", saveError.c_str());
    return false;
  }
  if (watch.Changed(true)) {
    conflict = true;
    WriteLog("Not saved: %s was changed on disk since it was loaded", watch.Path().c_str());
    return false;
  }
  // Reached only with a bound path and no change on disk. On failure, loaded and the remembered
  // bytes stay as they were, so the text still counts as modified.
  const SaveResult result = SaveFileSafely(watch.Path(), text);
  if (!result.ok) {
    saveError = result.error;
    return false;
  }
  saveError.clear();
  loaded = text;
  // Remembering the text just written makes later disk checks compare against this save, so the
  // editor's own write is not reported as a change.
  watch.Remember(watch.Path(), text);
  return true;
}

void FileEditor::DrawNotices() {
  // The counter starts at 0, so the first modified frame checks at once (0 becomes -1), then every
  // 60 frames. Once a conflict is set, checking stops until a button clears it.
  if (!conflict && Modified() && --framesToCheck <= 0) {
    framesToCheck = kFramesBetweenDiskChecks;
    conflict = watch.Changed();
  }
  ImGui::PushStyleColor(ImGuiCol_Text, kRed);
  ImGui::PushTextWrapPos(0.0f);
  if (!saveError.empty()) ImGui::TextWrapped("Save failed, nothing was lost: %s", saveError.c_str());
  if (conflict) {
    const std::string& path = watch.Path();
    const size_t slash = path.find_last_of("/\\");
    ImGui::TextWrapped("%s was changed on disk since it was loaded.",
                       (slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
  }
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (!conflict) return;
  if (ImGui::Button("Reload from disk")) {
    const std::string disk = watch.DiskBytes();
    Load(disk);
    watch.Remember(watch.Path(), disk);
    conflict = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my text")) {
    // The next save overwrites what is on the disk now.
    watch.Remember(watch.Path(), watch.DiskBytes());
    conflict = false;
  }
}

}  // namespace sl
