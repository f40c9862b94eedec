#pragma once
// One text editor widget bound to a file: the text it last loaded or saved, the safe save,
// and the notices a window shows between its save button and the widget (a failed save, or
// the file changed on disk while the editor holds unsaved edits).

#include <string>

#include "overlay/safe_file.h"
#include "overlay/text_editor.h"

namespace sl {

struct FileEditor {
  TextEditor widget;
  std::string loaded;     // the text as last loaded or saved
  DiskWatch watch;        // the file the saves go to
  std::string saveError;  // of the last save, until one succeeds
  bool conflict = false;  // the file changed on disk under unsaved edits
  int framesToCheck = 0;

  bool Modified() const { return widget.GetText() != loaded; }
  // `text` becomes the loaded text and the widget's text.
  void Load(const std::string& text);
  // Saves go to `path`; its present contents are what a later change is measured against.
  void Bind(const std::string& path);
  // Saves the widget's text through a temporary file. False, with nothing written, when it
  // failed (saveError says why) or the file changed on disk since it was loaded (conflict).
  bool Save();
  // Red notices; on a conflict the buttons "Reload from disk" and "Keep my text".
  void DrawNotices();
};

}  // namespace sl
