#pragma once
// A small colour text editor drawn with Dear ImGui: syntax colouring from a language
// definition, a cursor with selection, clipboard, undo and redo. The text is held exactly as
// it was set (line endings, tabs, bytes that are not UTF-8) until the user edits it; an edit
// changes only the bytes it touches, and a new line uses the ending the text already has.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

namespace sl {

enum class TextColour : uint8_t {
  Default,
  Keyword,
  Number,
  String,
  CharLiteral,
  Punctuation,
  Preprocessor,
  Identifier,
  KnownIdentifier,
  Comment,
  MultiLineComment,
  Count
};

// The token patterns the editor colours with (a language names them by their expressions).
enum class TokenRule : uint8_t {
  LineComment,
  SemicolonComment,
  Preprocessor,
  String,
  CharLiteral,
  HexNumber,
  Number,
  OctalNumber,
  Integer,
  Identifier,
  Punctuation
};

// Length of the `rule` token at `offset` of `text`, not reaching past `end`; 0 when none.
size_t MatchTokenRule(TokenRule rule, const std::string& text, size_t offset, size_t end);

struct LanguageDefinition {
  std::string name;
  bool caseSensitive = true;
  std::set<std::string> keywords;
  // Known identifiers and the text that declares them (e.g. "Built-in function").
  std::map<std::string, std::string> identifiers;
  // Tried in order at each position; the first that matches there wins.
  std::vector<std::pair<std::string, TextColour>> tokenPatterns;
  std::string commentStart = "/*", commentEnd = "*/";
};

// Built once, reused by every editor.
const LanguageDefinition& GlslLanguage();
const LanguageDefinition& SettingsFileLanguage();

class TextEditor {
 public:
  TextEditor();
  ~TextEditor();
  TextEditor(const TextEditor&) = delete;
  TextEditor& operator=(const TextEditor&) = delete;

  void SetLanguageDefinition(const LanguageDefinition& language);
  const LanguageDefinition* Language() const { return language_; }
  // Replaces the text; the cursor goes to the start and the undo history is dropped.
  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }

  // Draws the editor as a child of the current window; size (0, 0) takes the remaining space.
  void Render(const char* title, ImVec2 size = ImVec2(0, 0), bool border = false);

  // What keys and the mouse do (byte offsets; a position inside a CR LF pair or a UTF-8
  // sequence moves to its start).
  size_t Cursor() const { return cursor_; }
  void SetCursor(size_t offset, bool extendSelection = false);
  void SetSelection(size_t anchor, size_t cursor);
  bool HasSelection() const { return anchor_ != cursor_; }
  std::string SelectedText() const;
  void SelectAll();
  // Replaces the selection with `text`; each "\n" in it becomes the text's own line ending.
  void Type(const std::string& text);
  void Backspace();
  void Delete();
  std::string Copy() const { return SelectedText(); }
  std::string Cut();
  void Paste(const std::string& text) { Type(text); }
  bool CanUndo() const { return undoIndex_ > 0; }
  bool CanRedo() const { return undoIndex_ < undo_.size(); }
  void Undo();
  void Redo();
  void MoveLeft(bool select);
  void MoveRight(bool select);
  void MoveUp(bool select);
  void MoveDown(bool select);
  void MoveHome(bool select);
  void MoveEnd(bool select);

  // Line and column (in characters) of an offset; the offset of a line and column.
  std::pair<size_t, size_t> LineColumn(size_t offset) const;
  size_t OffsetOf(size_t line, size_t column) const;
  size_t LineCount() const { return lineStarts_.size(); }
  // The colour class of the byte at `offset` (the line is coloured on demand).
  TextColour ColourAt(size_t offset);
  // "\r\n" when the text's first line break is one, else "\n".
  const char* LineEnding() const;

 private:
  struct Edit {
    size_t offset;
    std::string removed, inserted;
    size_t anchorBefore, cursorBefore, cursorAfter;
  };

  void Replace(size_t from, size_t to, const std::string& text, bool mergeTyping);
  void Apply(size_t offset, size_t removeLength, const std::string& insert);
  void Reindex();
  size_t LineEnd(size_t line) const;  // offset of the line break (or the text's end)
  size_t Snap(size_t offset) const;
  size_t Prev(size_t offset) const;
  size_t Next(size_t offset) const;
  void ColourLine(size_t line);
  void HandleKeyboard();
  void HandleMouse(const ImVec2& origin, float charWidth, float lineHeight);
  size_t OffsetAtPoint(const ImVec2& point, const ImVec2& origin, float charWidth, float lineHeight) const;

  std::string text_;
  std::vector<size_t> lineStarts_{0};
  std::vector<std::vector<TextColour>> lineColours_;
  std::vector<bool> lineColoured_;
  std::vector<bool> lineStartsInComment_;
  const LanguageDefinition* language_ = nullptr;
  const std::vector<std::pair<TokenRule, TextColour>>* compiled_ = nullptr;
  size_t anchor_ = 0, cursor_ = 0;
  size_t preferredColumn_ = 0;
  std::vector<Edit> undo_;
  size_t undoIndex_ = 0;
  bool scrollToCursor_ = false;
  bool selecting_ = false;
  bool lastWasTyping_ = false;
  size_t longestLine_ = 0;  // bytes
};

}  // namespace sl
