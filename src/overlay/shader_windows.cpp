/*
 * Draws the shader tool windows and keeps their state in one function-local ShaderWindows that
 * lives across frames. The Shader Manager turns the hunting selection into a snapshot of a
 * registry record and writes its disable and range switches into the shader pipeline; the Original
 * Shaders Viewer lists the registry by program; the Replaced Shaders Editor lists the replacement
 * folder and marks files a running shader matches. All three open per-shader editors through
 * OpenShaderEditor, which DrawShaderEditors draws and prunes; saving one writes the file, requests
 * a recompile and updates the registry's text. File names are built by ShaderDisplayName and read
 * back by ParseReplacementName.
 */
#include "overlay/shader_windows.h"

#include <cstdint>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "gl/gl_constants.h"
#include "overlay/overlay_state.h"
#include "overlay/tool_windows.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "shaders/frame_analysis.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"

namespace sl {
namespace {

struct ManagerState {
  // A copy of the selected registry record, taken when the hunting selection changes and shown
  // until the next change or Reset Search.
  ShaderRecord copy;
  // The selection's registry index; -1 when the hunted program is not in the registry yet.
  int position = 0;
  // Seven digits and the terminator; empty means reset, which the next frame with shaders turns
  // into "0".
  char search[8] = "";
  bool disableSingle = true;
  bool rangeEnabled = false;
  // The range bounds as typed; parsed only while they start with a digit.
  char start[8] = "";
  char end[8] = "";
  bool rangeDisable = true;
};

struct ViewerRow {
  size_t index;  // in the registry, which only grows
  uint32_t program;
  std::string label;
};

struct ViewerState {
  // The selected record's registry index, not its list position: the list is sorted again
  // when the registry grows, and the editor's name and text must stay with one shader.
  size_t selectedRecord = SIZE_MAX;
  // The registry size the rows were built from; a different size rebuilds them.
  size_t lastCount = 0;
  std::vector<ViewerRow> rows;  // the registry by program name; the registry keeps its order
  // Whether Edit Shader? names the file after the vertex and pixel pair; cleared on each new
  // selection.
  bool pair = false;
  bool viewRunning = true;
  // editorName is the name the next editor opens under, displayName the selected row's label.
  std::string editorName, displayName;
};

struct ReplacedState {
  std::vector<ReplacementFileEntry> files;
  // Parallel to files: whether some running shader matched each file when the list was built.
  std::vector<bool> applied;
  int selected = 0;
  // Set by the Refresh button to rebuild even when the file count is the same.
  bool refresh = false;
  bool confirmOpen = false;
};

struct ShaderWindows {
  ManagerState manager;
  ViewerState viewer;
  ReplacedState replaced;
  std::vector<ShaderEditorEntry> editors;
  bool editorErrorOpen = false;
};

ShaderWindows& ShaderWindowState() {
  static ShaderWindows windows;
  return windows;
}

// Truncates, then halves in integers: 1081.7f gives 540.
int Half(float value) { return static_cast<int>(value) / 2; }

const char* TypeWord(uint32_t type) {
  switch (type) {
    case GL_VERTEX_SHADER: return "_Vertex_";
    case GL_FRAGMENT_SHADER: return "_Pixel_";
    case GL_COMPUTE_SHADER: return "_Compute_";
    // Other types have no word, so ShaderDisplayName returns "" for them.
    default: return nullptr;
  }
}

void AccentText(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kToolAccent);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The running shader a replacement file applies to, or -1.
int MatchingRecord(const std::vector<RecordKey>& records, const ReplacementFileEntry& file) {
  const uint32_t type = TypeFromName(file.name);
  if (type == 0) return -1;
  const uint32_t program = static_cast<uint32_t>(file.program);
  for (size_t i = 0; i < records.size(); ++i) {
    const RecordKey& r = records[i];
    if (r.crc != file.crc || r.type != type) continue;
    // Without a second CRC the first record with the same CRC and type matches, whatever its
    // program: "12_Pixel_1a2b.glsl" matches a pixel shader of CRC 1a2b in any program.
    if (file.crc2 == 0) return static_cast<int>(i);
    if (r.program != program) continue;
    // With a second CRC the record must belong to the file's program, and that program must also
    // hold a record of crc2, which may be the record itself.
    for (const RecordKey& other : records)
      if (other.program == program && other.crc == file.crc2) return static_cast<int>(i);
  }
  return -1;
}

std::string ShadersFolder() { return ReplacementFolder(); }

std::vector<ReplacementFileEntry> ListReplacementFiles() {
  std::vector<ReplacementFileEntry> files;
  for (const std::string& name : ListShaderFiles(ShadersFolder())) {
    ReplacementFileEntry entry = ParseReplacementName(name);
    entry.path = PathInFolder(ShadersFolder(), name);
    // Names PathInFolder refuses are left out of the list altogether.
    if (!entry.path.empty()) files.push_back(std::move(entry));
  }
  return files;
}

}  // namespace

std::string ShaderDisplayName(uint32_t program, uint32_t type, uint32_t crc) {
  const char* word = TypeWord(type);
  if (!word) return "";
  char name[64];
  // The CRC is written in lowercase hexadecimal without leading zeros: program 12, a fragment
  // shader and CRC 0x1a2b give "12_Pixel_1a2b.glsl".
  std::snprintf(name, sizeof name, "%u%s%x.glsl", program, word, crc);
  return name;
}

std::string ReplacementListLabel(const std::string& name) {
  char label[64];
  // At most 63 bytes of the name survive in the label.
  std::snprintf(label, sizeof label, "%s", name.c_str());
  return label;
}

uint32_t TypeFromName(const std::string& name) {
  if (name.find("_Vertex_") != std::string::npos) return GL_VERTEX_SHADER;
  if (name.find("_Pixel_") != std::string::npos) return GL_FRAGMENT_SHADER;
  if (name.find("_Compute_") != std::string::npos) return GL_COMPUTE_SHADER;
  return 0;
}

ReplacementFileEntry ParseReplacementName(const std::string& name) {
  ReplacementFileEntry entry;
  entry.name = name;
  // The leading decimal digits of the name, 0 when there are none.
  entry.program = static_cast<int32_t>(std::strtoul(name.c_str(), nullptr, 10));
  // The leading hexadecimal digits right after an underscore; 0 when there are none.
  auto hexAfter = [&](size_t underscore) -> uint32_t {
    uint32_t value = 0;
    if (underscore == std::string::npos) return 0;
    for (size_t i = underscore + 1; i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i])); ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
  };
  const size_t first = name.find('_');
  const size_t second = first == std::string::npos ? first : name.find('_', first + 1);
  const size_t third = second == std::string::npos ? second : name.find('_', second + 1);
  // Trace for "12_Pixel_1a2b_3c4d.glsl": underscores at 2, 8 and 13, so crc reads "1a2b" as 0x1a2b
  // and crc2 reads "3c4d" as 0x3c4d, each stopping at the first non-hex character; without a third
  // underscore crc2 is 0.
  entry.crc = hexAfter(second);
  entry.crc2 = hexAfter(third);
  return entry;
}

void DrawShaderManager(bool& open) {
  if (!open) return;
  ManagerState& s = ShaderWindowState().manager;
  HuntingState& hunting = GetHuntingState();
  ShaderPipeline& pipeline = GetShaderPipeline();
  ShaderRegistry& registry = pipeline.registry;
  const float W = ToolWidth(), H = ToolHeight();
  if (!BeginToolWindow("Shader Manager", &open, ImVec2(600, 460), ImVec2(W - 620, static_cast<float>(Half(H) - 230))))
    return;
  ImGui::Separator();
  ImGui::TextColored(kToolAccent, "Single Shader actions");
  ImGui::Separator();
  ImGui::TextUnformatted("Allows you to:");
  ImGui::TextUnformatted("\t- Cycle through all found Shaders (Compute Shaders not supported):");
  ImGui::TextColored(kToolAccent, "\t\t- VK_NUMPAD5 - Next Vertex Shader");
  ImGui::TextColored(kToolAccent, "\t\t- VK_NUMPAD4 - Previous Vertex Shader");
  ImGui::TextColored(kToolAccent, "\t\t- VK_NUMPAD2 - Next Pixel Shader");
  ImGui::TextColored(kToolAccent, "\t\t- VK_NUMPAD1 - Previous Pixel Shader");
  ImGui::TextUnformatted("\t- Disable current selected Shader or view it as 2D");
  ImGui::TextUnformatted("\t- View, Modify and Recompile the selected shaderd:");
  ImGui::TextUnformatted("\t\t- The recompiled shader will be automatically moved to the Shaders folder");
  ImGui::Separator();

  const bool vertex = hunting.HuntedType.load() == HuntedShader::Vertex;
  const int32_t program = vertex ? hunting.SelectedVertexProgram.load() : hunting.SelectedPixelProgram.load();
  const uint32_t type = vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
  // The flag is cleared only once the hunted program is found, so a selection the registry does
  // not hold yet is tried again every frame while position shows -1.
  if (hunting.SelectionChanged.load()) {
    s.position = registry.IndexOf(static_cast<uint32_t>(program), type);
    if (s.position >= 0) {
      s.copy = registry.At(static_cast<size_t>(s.position));
      hunting.SelectionChanged = false;
    }
  }
  const std::string name = ShaderDisplayName(s.copy.program, s.copy.type, s.copy.crc);
  ImGui::TextUnformatted("Currently Selected Shader: ");
  ImGui::SameLine();
  if (!name.empty()) {
    ImGui::TextColored(kToolAccent, "DebugShaders/%s", name.c_str());
    ImGui::SameLine();
  }
  const size_t count = registry.Size();
  // The registry index against the last index: index 3 of 10 records reads "(3/9)".
  ImGui::Text("(%d/%d)", s.position, static_cast<int>(count) - 1);
  // A replacement file the driver refused: the game's shader runs, and the fixer sees why.
  if (!name.empty() && !s.copy.replacementError.empty())
    ImGui::TextColored(ImVec4(1, 0, 0, 1), "Replacement file does not compile: %s", s.copy.replacementError.c_str());

  // An empty search box with shaders present restarts the hunt at program 0; Reset Search empties
  // the box to get here.
  if (s.search[0] == '\0' && count > 0) {
    std::snprintf(s.search, sizeof s.search, "0");
    hunting.SelectedVertexProgram = 0;
    hunting.SelectedPixelProgram = 0;
  }
  ImGui::PushItemWidth(150);
  // Only an edit that begins with a digit moves both search indices; other text stays in the box
  // but is ignored.
  if (ImGui::InputText("Search Start Index", s.search, sizeof s.search) &&
      std::isdigit(static_cast<unsigned char>(s.search[0]))) {
    const int32_t index = static_cast<int32_t>(std::strtol(s.search, nullptr, 10));
    hunting.VertexSearchIndex = index;
    hunting.PixelSearchIndex = index;
  }
  ImGui::PopItemWidth();

  if (!name.empty()) {
    // Written before the checkbox, so a click reaches the pipeline on the next frame; with no
    // selection the pipeline keeps its last value.
    pipeline.DisableSelected = s.disableSingle;
    ImGui::Checkbox("Disable shader (or view as 2D)?##single", &s.disableSingle);
    ImGui::SameLine();
    if (ImGui::Button("Edit Shader?"))
      OpenShaderEditor(s.copy.source, name, static_cast<int32_t>(s.copy.program), static_cast<int32_t>(s.copy.type),
                       s.copy.crc);
    ImGui::SameLine();
    if (ImGui::Button("Reset Search?")) {
      hunting.SelectedVertexProgram = 0;
      hunting.SelectedPixelProgram = 0;
      hunting.SelectionChanged = false;
      // Clearing copy empties the name, which hides these single-shader controls until a new
      // selection.
      hunting.HuntedType = HuntedShader::Pixel;
      s.copy = ShaderRecord();
      s.position = 0;
      s.search[0] = '\0';
      hunting.VertexSearchIndex = 0;
      hunting.PixelSearchIndex = 0;
    }
  }

  ImGui::Separator();
  ImGui::Separator();
  ImGui::Separator();
  ImGui::TextColored(kToolAccent, "Multiple Shaders actions");
  ImGui::Separator();
  ImGui::TextUnformatted("Allows you to:");
  ImGui::TextUnformatted("\t- View Shaders between Start Program ID and End Program ID as 2D.");
  ImGui::TextUnformatted("\t- Disable Shaders between Start Program ID and End Program ID.");
  ImGui::TextUnformatted("\t- (Compute Shaders not supported)");
  ImGui::Separator();
  ImGui::Checkbox("Enabled ?", &s.rangeEnabled);
  pipeline.RangeEnabled = s.rangeEnabled;
  // Parsed from the previous frame's text, before the boxes below take this frame's typing; a
  // bound whose text does not start with a digit keeps its previous value.
  if (std::isdigit(static_cast<unsigned char>(s.start[0])))
    pipeline.RangeStart = static_cast<int32_t>(std::strtol(s.start, nullptr, 10));
  if (std::isdigit(static_cast<unsigned char>(s.end[0])))
    pipeline.RangeEnd = static_cast<int32_t>(std::strtol(s.end, nullptr, 10));
  ImGui::PushItemWidth(150);
  ImGui::InputText("Start ProgID", s.start, sizeof s.start);
  ImGui::SameLine();
  ImGui::TextUnformatted("to");
  ImGui::SameLine();
  ImGui::InputText("End ProgID", s.end, sizeof s.end);
  ImGui::PopItemWidth();
  pipeline.RangeDisable = s.rangeDisable;
  ImGui::Checkbox("Disable shader (or view as 2D)?##range", &s.rangeDisable);
  ImGui::Separator();
  ImGui::Separator();
  ImGui::Separator();
  ImGui::End();
}

void DrawOriginalShadersViewer(bool& open) {
  if (!open) return;
  ViewerState& s = ShaderWindowState().viewer;
  ShaderPipeline& pipeline = GetShaderPipeline();
  ShaderRegistry& registry = pipeline.registry;
  const float W = ToolWidth(), H = ToolHeight();
  if (!BeginToolWindow("Original Shaders Viewer", &open, ImVec2(866, H - 100), ImVec2(W - 866, 20))) return;
  ImGui::Separator();
  ImGui::TextUnformatted("Use ");
  ImGui::SameLine();
  ImGui::TextColored(kToolAccent, "Shader Manager [Stereo 3D Menu]");
  ImGui::SameLine();
  ImGui::TextUnformatted(" to hunt a shader and see what it renders!");
  ImGui::Separator();
  ImGui::TextUnformatted(
      "Don't forget to enable EnableShaderDump in the .ini file if you want a copy of all these shaders!");
  ImGui::Separator();

  const size_t count = registry.Size();
  // The registry only grows, so a size change is the sign of new records and old indices stay
  // valid.
  if (count != s.lastCount) {
    const std::vector<RecordKey> keys = registry.Keys();
    s.rows.clear();
    for (size_t i = 0; i < keys.size(); ++i)
      s.rows.push_back({i, keys[i].program, ShaderDisplayName(keys[i].program, keys[i].type, keys[i].crc)});
    // Stable sort: records of one program keep their registry order.
    std::stable_sort(s.rows.begin(), s.rows.end(),
                     [](const ViewerRow& a, const ViewerRow& b) { return a.program < b.program; });
    s.lastCount = count;
  }
  size_t position = 0;
  while (position < s.rows.size() && s.rows[position].index != s.selectedRecord) ++position;
  // On the first draw no row holds the remembered record (SIZE_MAX), so the first row is selected.
  if (position == s.rows.size() && !s.rows.empty()) {
    position = 0;  // the first row until one is clicked
    s.selectedRecord = s.rows[0].index;
    s.displayName = s.rows[0].label;
  }

  ImGui::BeginChild("Shader Selection", ImVec2(200, 0), true);
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const bool selected = i == position;
    ImGui::PushID(static_cast<int>(i));
    // Moving keyboard focus onto a row selects it as a click does.
    if (ImGui::Selectable(s.rows[i].label.c_str(), selected) || (!selected && ImGui::IsItemFocused())) {
      position = i;
      s.selectedRecord = s.rows[i].index;
      s.pair = false;
      s.editorName = s.displayName = s.rows[i].label;
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::BeginChild("Shader Editor", ImVec2(0, -ImGui::GetFrameHeightWithSpacing()));
  if (!s.rows.empty()) {
    // The selection's name also before any click, so "Edit Shader?" always has one.
    if (s.displayName.empty()) s.displayName = s.rows[position].label;
    const ShaderRecord record = registry.At(s.rows[position].index);
    // A record with program 0 shows nothing in the right pane.
    if (record.program != 0) {
      if (!pipeline.settings.GenerateUniqueCRC32)
        ImGui::Checkbox("Save as Vertex+Pixel CRC32 Shader Pair?", &s.pair);
      if (ImGui::Button("Edit Shader?")) {
        if (s.pair) {
          s.editorName.clear();
          const uint32_t other = registry.OtherTypeCrc(record.program, record.type);
          if (other != 0 && (record.type == GL_VERTEX_SHADER || record.type == GL_FRAGMENT_SHADER)) {
            char name[96];
            // Example: program 12, vertex CRC 0x1a2b and pixel CRC 0x3c4d give
            // "12_Vertex_1a2b_3c4d.glsl", which ParseReplacementName reads back as crc and crc2.
            // With no other-type CRC the name stays empty and OpenShaderEditor only logs.
            std::snprintf(name, sizeof name, "%u%s%x_%x.glsl", record.program, TypeWord(record.type), record.crc,
                          other);
            s.editorName = name;
          }
        } else if (!s.displayName.empty()) {
          s.editorName = s.displayName;
        }
        OpenShaderEditor(record.source, s.editorName, static_cast<int32_t>(record.program),
                         static_cast<int32_t>(record.type), record.crc);
      }
      ImGui::SameLine();
      ImGui::Checkbox("View as Running Shader ?", &s.viewRunning);
      ImGui::SameLine();
      ImGui::TextUnformatted(s.viewRunning ? "[Viewing as: Running Shader Code]" : "[Viewing as: Original Shader Code]");
      ImGui::BeginChild("Source Code");
      ImGui::Separator();
      // The running code or the game's original, as the checkbox above chooses.
      AccentText(s.viewRunning ? record.source : record.gameSource);
      ImGui::EndChild();
    }
  }
  ImGui::EndChild();
  ImGui::EndGroup();
  ImGui::End();
}

void DrawReplacedShadersEditor(bool& open) {
  if (!open) return;
  ReplacedState& s = ShaderWindowState().replaced;
  ShaderRegistry& registry = GetShaderPipeline().registry;
  // The folder is listed on every frame the window is open, but only a count change or Refresh
  // reads the files and matches them again, so a file edited on disk keeps its old text here until
  // then.
  std::vector<ReplacementFileEntry> found = ListReplacementFiles();
  if (found.size() != s.files.size() || s.refresh) {
    // Sorted by program as unsigned, stable so files of one program keep the listing's order.
    std::stable_sort(found.begin(), found.end(), [](const ReplacementFileEntry& a, const ReplacementFileEntry& b) {
      return static_cast<uint32_t>(a.program) < static_cast<uint32_t>(b.program);
    });
    const std::vector<RecordKey> records = registry.Keys();
    s.applied.clear();
    for (ReplacementFileEntry& file : found) {
      ReadWholeFile(file.path, &file.contents);
      s.applied.push_back(MatchingRecord(records, file) >= 0);
    }
    s.files = std::move(found);
    s.refresh = false;
  }
  // Keeps selected inside the list after files disappear; an empty list gives 0, which the drawing
  // below never indexes.
  if (s.selected >= static_cast<int>(s.files.size())) s.selected = std::max(0, static_cast<int>(s.files.size()) - 1);

  const float W = ToolWidth(), H = ToolHeight();
  if (!BeginToolWindow("Replaced Shaders Editor", &open, ImVec2(866, H - 100), ImVec2(0, 20))) return;
  if (ImGui::Button("Refresh")) s.refresh = true;
  ImGui::Separator();
  ImGui::BeginChild("Shader Selection", ImVec2(200, 0), true);
  for (size_t i = 0; i < s.files.size(); ++i) {
    const std::string label = ReplacementListLabel(s.files[i].name);
    const bool selected = static_cast<int>(i) == s.selected;
    ImGui::PushID(static_cast<int>(i));
    // Green for files a running shader matched at the last rebuild, red for the rest.
    ImGui::PushStyleColor(ImGuiCol_Text, s.applied[i] ? kToolGreen : kToolRed);
    if (ImGui::Selectable(label.c_str(), selected) || (!selected && ImGui::IsItemFocused()))
      s.selected = static_cast<int>(i);
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::BeginChild("Shader Editor", ImVec2(0, -ImGui::GetFrameHeightWithSpacing()));
  if (!s.files.empty()) {
    const ReplacementFileEntry& file = s.files[static_cast<size_t>(s.selected)];
    const char* notApplied = "No shader with this CRC32 was found! Shader is not applied!";
    int match = -1;
    // The match is looked up again each frame, but only for a file marked applied.
    if (s.applied[static_cast<size_t>(s.selected)]) match = MatchingRecord(registry.Keys(), file);
    if (match >= 0) {
      const ShaderRecord record = registry.At(static_cast<size_t>(match));
      if (ImGui::Button("Edit Shader?"))
        OpenShaderEditor(record.source, file.name, static_cast<int32_t>(record.program),
                         static_cast<int32_t>(record.type), record.crc);
      if (ImGui::Button("Delete this shader?")) s.confirmOpen = true;
      ImGui::SameLine();
      ImGui::TextUnformatted("WARNING: THIS ACTION CANNOT BE UNDONE !!!!!");
      ImGui::BeginChild("Source Code");
      ImGui::Separator();
      AccentText(record.source);
      ImGui::EndChild();
    } else {
      ImGui::TextColored(kToolRed, "%s", notApplied);
      if (ImGui::Button("Delete this shader?")) s.confirmOpen = true;
      if (s.applied[static_cast<size_t>(s.selected)]) {
        ImGui::SameLine();
        ImGui::TextUnformatted("WARNING: THIS ACTION CANNOT BE UNDONE !!!!!");
      }
      ImGui::BeginChild("Source Code");
      ImGui::Separator();
      // Without a match the file's own text is shown, as read at the last rebuild.
      AccentText(file.contents);
      ImGui::EndChild();
    }
  }
  ImGui::EndChild();
  ImGui::EndGroup();
  ImGui::End();

  if (s.confirmOpen) {
    ImGui::SetNextWindowSize(ImVec2(410, 100), ImGuiCond_Appearing);
    // Centres the 410 by 100 confirmation on the tool area when it first appears.
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f - 205, H * 0.5f - 50), ImGuiCond_Appearing);
    if (ImGui::Begin("Are you sure ?", &s.confirmOpen)) {
      ImGui::Separator();
      ImGui::TextColored(kToolRed, "Are you sure you want to delete this file?");
      ImGui::Separator();
      ImGui::SetCursorPosX(125);
      if (ImGui::Button("Yes", ImVec2(70, 30))) {
        s.confirmOpen = false;
        if (!s.files.empty()) {
          // The full name, not the cut label; a file that will not go stays listed.
          const std::string path = PathInFolder(ShadersFolder(), s.files[static_cast<size_t>(s.selected)].name);
          if (!path.empty() && !RemoveFile(path)) WriteLog("Could not delete %s", path.c_str());
          // The list itself changes on the next frame, when the listing finds one file fewer and
          // rebuilds.
          s.selected = std::max(0, s.selected - 1);
        }
      }
      ImGui::SameLine();
      if (ImGui::Button("No", ImVec2(70, 30))) s.confirmOpen = false;
    }
    ImGui::End();
  }
}

void OpenShaderEditor(const std::string& text, const std::string& name, int32_t program, int32_t type, uint32_t crc) {
  if (name.empty()) {
    WriteLog("Shader editor not opened: the shader has no file name");
    return;
  }
  std::vector<ShaderEditorEntry>& editors = ShaderWindowState().editors;
  // One editor per file name: opening a name again keeps the existing editor and its edits, and
  // the new text is dropped.
  for (const ShaderEditorEntry& entry : editors)
    if (entry.name == name) return;
  ShaderEditorEntry entry;
  // Held by unique_ptr so the editor state keeps its address when the vector grows or erases
  // entries.
  entry.editor = std::make_unique<ShaderEditorState>();
  entry.text = text;
  entry.name = name;
  entry.program = program;
  entry.type = type;
  entry.crc = crc;
  editors.push_back(std::move(entry));
}

std::vector<ShaderEditorEntry>& ShaderEditors() { return ShaderWindowState().editors; }

void DrawShaderEditor(ShaderEditorEntry& entry, size_t index) {
  if (!entry.open) return;
  ShaderEditorState& s = *entry.editor;
  // Refreshed each frame from the entry, since the window title comes from it.
  s.name = entry.name;
  const float H = ToolHeight();
  // Each editor opens 20 pixels lower than the one before: index 0 at y 20, index 2 at y 60.
  if (!BeginToolWindow(s.name.c_str(), &entry.open, ImVec2(866, H - 100),
                       ImVec2(0, static_cast<float>(index) * 20 + 20)))
    return;
  ImGui::Separator();
  FileEditor& file = s.file;
  // On the first draw only: load the text, set GLSL highlighting and bind the file under the
  // shaders folder; a name PathInFolder refuses binds to "".
  if (file.loaded.empty()) {
    file.Load(entry.text);
    file.widget.SetLanguageDefinition(GlslLanguage());
    // The name may come from the folder listing: it must stay a plain name inside it.
    file.Bind(PathInFolder(ShadersFolder(), s.name));
  }
  if (file.Modified()) {
    if (ImGui::Button("Save & Recompile Shaders")) {
      std::error_code ec;
      // The folder is created first and its error is not checked here; a failed save skips the
      // recompile below.
      std::filesystem::create_directories(std::filesystem::u8path(ShadersFolder()), ec);
      if (file.Save()) {
        const std::string& text = file.loaded;
        RequestRecompile(static_cast<uint32_t>(entry.program), static_cast<uint32_t>(entry.type), text);
        ShaderRegistry& registry = GetShaderPipeline().registry;
        const size_t count = registry.Size();
        // Every record of the same program and CRC, of any type, takes the saved text, so the
        // viewers show it.
        for (size_t i = 0; i < count; ++i) {
          const ShaderRecord record = registry.At(i);
          if (record.crc == entry.crc && record.program == static_cast<uint32_t>(entry.program))
            registry.SetSource(i, text);
        }
      }
    }
    ImGui::Separator();
  }
  file.DrawNotices();
  // Only the first editor draws the compile error window, so there is one for all editors.
  if (index == 0) DrawCompileErrorWindow(ShaderWindowState().editorErrorOpen, true);
  file.widget.Render(s.name.c_str());
  ImGui::End();
}

// `open` is unused: the list entry for this window has owner None.
void DrawShaderEditors(bool& /*open*/) {
  std::vector<ShaderEditorEntry>& editors = ShaderWindowState().editors;
  // Closed editors are dropped every frame, also while the overlay is hidden; the rest are drawn
  // only while it is visible.
  editors.erase(std::remove_if(editors.begin(), editors.end(), [](const ShaderEditorEntry& e) { return !e.open; }),
                editors.end());
  if (!GetOverlayState().overlayVisible) return;
  for (size_t i = 0; i < editors.size(); ++i) DrawShaderEditor(editors[i], i);
}

void ResetShaderWindowsForTesting() {
  ShaderWindowState().manager = ManagerState();
  ShaderWindowState().viewer = ViewerState();
  ShaderWindowState().replaced = ReplacedState();
  ShaderWindowState().editors.clear();
  ShaderWindowState().editorErrorOpen = false;
}

void AskFrameAnalysis(bool& open) {
  if (!open) return;
  RequestFrameAnalysis();
  // Works as a one-shot: the menu item sets the flag, the next frame asks for the analysis and
  // clears it, so no window ever appears.
  open = false;
}

}  // namespace sl
