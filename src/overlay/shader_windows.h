#pragma once
// The shader manager windows ("Shader Manager", "Original Shaders Viewer", "Replaced Shaders
// Editor") and the shader editor windows they open.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlay/file_editor.h"

namespace sl {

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
// The Replaced Shaders Editor's list label: the name cut to 63 characters (only there).
std::string ReplacementListLabel(const std::string& name);
// GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER or 0, from the type word in a name.
uint32_t TypeFromName(const std::string& name);

void DrawShaderManager(bool& open);
void DrawOriginalShadersViewer(bool& open);
void DrawReplacedShadersEditor(bool& open);
// The menu item of the frame analysis: a window of no pixels that asks for the recording of the
// next pair when its item was chosen, and closes.
void AskFrameAnalysis(bool& open);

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
// Destroys closed entries, then, while the overlay is visible, draws the open ones.
void DrawShaderEditors(bool& open);

void ResetShaderWindowsForTesting();

}  // namespace sl
