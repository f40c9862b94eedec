#pragma once
// The shader manager windows ("Shader Manager", "Original Shaders Viewer", "Replaced Shaders
// Editor") and the shader editor windows they open.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlay/file_editor.h"

namespace sl {

// What the windows read and set of shader hunting. The hunting code installs its own; until
// then a stand-alone one keeps the values (and tests read them back).
struct HuntingSelection {
  uint32_t selectedVertexProgram = 0;
  uint32_t selectedPixelProgram = 0;
  uint32_t huntedType = 0;  // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
  bool selectionChanged = false;
};

class HuntingAccess {
 public:
  virtual ~HuntingAccess() = default;
  virtual HuntingSelection Selection() = 0;
  virtual void ClearSelectionChanged() = 0;
  virtual void SetSelectedPrograms(uint32_t vertex, uint32_t pixel) = 0;
  virtual void SetHuntedType(uint32_t type) = 0;
  virtual void SetSearchIndices(int32_t vertex, int32_t pixel) = 0;
  // The disabling fields of the pipeline.
  virtual void SetDisableSelected(bool disable) = 0;
  virtual void SetRangeEnabled(bool enabled) = 0;
  virtual void SetRangeDisable(bool disable) = 0;
  virtual void SetRangeStart(int32_t program) = 0;
  virtual void SetRangeEnd(int32_t program) = 0;
  // Compiles `text` into the running shader of `program` on the rendering thread, soon.
  virtual void RequestRecompile(uint32_t program, uint32_t type, const std::string& text) = 0;
};

// The stand-alone hunting state: keeps what it is told.
class StoredHunting : public HuntingAccess {
 public:
  HuntingSelection selection;
  int32_t vertexSearchIndex = 0, pixelSearchIndex = 0;
  bool disableSelected = false, rangeEnabled = false, rangeDisable = false;
  int32_t rangeStart = 0, rangeEnd = 0;
  struct Recompile {
    uint32_t program, type;
    std::string text;
  };
  std::vector<Recompile> recompiles;

  HuntingSelection Selection() override { return selection; }
  void ClearSelectionChanged() override { selection.selectionChanged = false; }
  void SetSelectedPrograms(uint32_t vertex, uint32_t pixel) override {
    selection.selectedVertexProgram = vertex;
    selection.selectedPixelProgram = pixel;
  }
  void SetHuntedType(uint32_t type) override { selection.huntedType = type; }
  void SetSearchIndices(int32_t vertex, int32_t pixel) override {
    vertexSearchIndex = vertex;
    pixelSearchIndex = pixel;
  }
  void SetDisableSelected(bool disable) override { disableSelected = disable; }
  void SetRangeEnabled(bool enabled) override { rangeEnabled = enabled; }
  void SetRangeDisable(bool disable) override { rangeDisable = disable; }
  void SetRangeStart(int32_t program) override { rangeStart = program; }
  void SetRangeEnd(int32_t program) override { rangeEnd = program; }
  void RequestRecompile(uint32_t program, uint32_t type, const std::string& text) override {
    recompiles.push_back({program, type, text});
  }
};

// The installed hunting access (never null: the stand-alone one when none is installed).
HuntingAccess& Hunting();
void SetHuntingAccess(HuntingAccess* access);

// "12_Pixel_1a2b3c4d.glsl": program, type word, CRC32 in lower-case hex; "" for other types.
std::string ShaderDisplayName(uint32_t program, uint32_t type, uint32_t crc);

// A file of the replacement folder, from its name: "<program>_<Type>_<crc>[_<crc2>].glsl".
struct ReplacementFileEntry {
  int32_t program = 0;
  uint32_t crc = 0;
  uint32_t crc2 = 0;  // second CRC32 of a pair file
  std::string name;   // with extension
  std::string path;
  std::string contents;
};
ReplacementFileEntry ParseReplacementName(const std::string& name);
// GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER or 0, from the type word in a name.
uint32_t TypeFromName(const std::string& name);

void DrawShaderManager(bool& open);
void DrawOriginalShadersViewer(bool& open);
void DrawReplacedShadersEditor(bool& open);

// One shader editor window.
struct ShaderEditorState {
  std::string name;  // the window's name
  FileEditor file;   // loaded text, widget, the file under "Shaders"
};
struct ShaderEditorEntry {
  bool open = true;
  std::unique_ptr<ShaderEditorState> editor;
  std::string text;
  std::string name;
  int32_t program = 0;
  int32_t type = 0;
  uint32_t crc = 0;
};

// Opens a window for the shader unless one of this name exists.
void OpenShaderEditor(const std::string& text, const std::string& name, int32_t program, int32_t type, uint32_t crc);
std::vector<ShaderEditorEntry>& ShaderEditors();
void DrawShaderEditor(ShaderEditorEntry& entry, size_t index);
// Destroys closed entries, then draws the open ones (DrawOverlay's part for the editors).
void DrawShaderEditors(bool& open);

void ResetShaderWindowsForTesting();

}  // namespace sl
