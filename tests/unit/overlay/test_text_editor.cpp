// The colour text editor: edit sequences with the exact text they leave (line endings kept),
// the colouring of both languages, and the widget driven through ImGui input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/headless_imgui.h"
#include "overlay/text_editor.h"

namespace sl {
namespace {

// RunSteps maps each Op to exactly one TextEditor call; Left, Right, Up, Down, Home and End move
// without selecting, and ShiftRight is the only one that extends the selection.
enum class Op { Cursor, Select, Type, Backspace, Delete, Undo, Redo, Cut, Paste, SelectAll, Left, Right, ShiftRight,
                Up, Down, Home, End };

// a and b are used only by Cursor (a is the offset) and Select (a is the anchor, b the cursor);
// text is used only by Type and Paste; the other ops ignore all three.
struct Step {
  Op op;
  size_t a = 0, b = 0;
  std::string text;
};

// These builders let a case's step list read in order of action; fields an op does not use are
// left zero or empty.
Step At(size_t offset) { return {Op::Cursor, offset, 0, {}}; }
Step Sel(size_t anchor, size_t cursor) { return {Op::Select, anchor, cursor, {}}; }
Step TypeText(std::string text) { return {Op::Type, 0, 0, std::move(text)}; }
Step PasteText(std::string text) { return {Op::Paste, 0, 0, std::move(text)}; }
Step Do(Op op) { return {op, 0, 0, {}}; }

// expected is compared byte for byte with GetText, so line endings, tabs, trailing blanks and
// bytes that are not UTF-8 all count.
struct EditCase {
  const char* name;
  std::string start;
  std::vector<Step> steps;
  std::string expected;
  // Checked only when non-empty, so a Cut that should return nothing cannot be checked through
  // this field.
  std::string clipboard = "";  // what the last Cut returned, when it matters
};

// SetText comes first and replaces the text, so each replay starts from the case's start text
// alone, with no history from earlier cases.
std::string RunSteps(TextEditor& editor, const EditCase& c, std::string* clipboard) {
  editor.SetText(c.start);
  for (const Step& s : c.steps) {
    switch (s.op) {
      case Op::Cursor: editor.SetCursor(s.a); break;
      case Op::Select: editor.SetSelection(s.a, s.b); break;
      // Typed text goes in one byte at a time, like keystrokes, so "ab cd" is five Type calls and
      // the undo grouping at blanks is exercised; a "\n" here is Enter, which the cases expect to
      // come out as the text's own line ending.
      case Op::Type: for (char ch : s.text) editor.Type(std::string(1, ch)); break;
      case Op::Backspace: editor.Backspace(); break;
      case Op::Delete: editor.Delete(); break;
      case Op::Undo: editor.Undo(); break;
      case Op::Redo: editor.Redo(); break;
      // Paste takes its text from the step, not from this clipboard, so the cut-and-paste cases
      // repeat the cut text in PasteText and check the cut separately.
      case Op::Cut: *clipboard = editor.Cut(); break;
      case Op::Paste: editor.Paste(s.text); break;
      case Op::SelectAll: editor.SelectAll(); break;
      case Op::Left: editor.MoveLeft(false); break;
      case Op::Right: editor.MoveRight(false); break;
      case Op::ShiftRight: editor.MoveRight(true); break;
      case Op::Up: editor.MoveUp(false); break;
      case Op::Down: editor.MoveDown(false); break;
      case Op::Home: editor.MoveHome(false); break;
      case Op::End: editor.MoveEnd(false); break;
    }
  }
  return editor.GetText();
}

// Worked examples: typing "ab cd" then one Undo leaves "ab ", so the blank closes the first group;
// in "ab\r\ncd", offset 4 is just after the CR LF, so one Backspace removes two bytes and leaves
// "abcd"; Sel(2, 10) in "one\r\ntwo\r\nthree" covers "e\r\ntwo\r\n" and leaves "onthree".
TEST(TextEditor, EditSequencesLeaveExactlyThisText) {
  const std::vector<EditCase> cases = {
      {"untouched text with mixed endings, a lone CR, tabs and trailing blanks", "a\r\nb\nc\r \t\r\n", {},
       "a\r\nb\nc\r \t\r\n"},
      {"typing into an empty text", "", {TypeText("abc")}, "abc"},
      {"typed characters undo together", "", {TypeText("abc"), Do(Op::Undo)}, ""},
      {"a blank ends an undo step", "", {TypeText("ab cd"), Do(Op::Undo)}, "ab "},
      {"redo after undo", "", {TypeText("abc"), Do(Op::Undo), Do(Op::Redo)}, "abc"},
      {"a new edit drops the redo", "x", {At(1), TypeText("a"), Do(Op::Undo), TypeText("b"), Do(Op::Redo)}, "xb"},
      {"enter in a CR LF text adds CR LF", "a\r\nb\r\n", {At(1), TypeText("\n")}, "a\r\n\r\nb\r\n"},
      {"enter in an LF text adds LF", "a\nb", {At(1), TypeText("\n")}, "a\n\nb"},
      {"backspace at a line start removes the whole CR LF", "ab\r\ncd", {At(4), Do(Op::Backspace)}, "abcd"},
      {"delete before CR LF removes both bytes", "ab\r\ncd", {At(2), Do(Op::Delete)}, "abcd"},
      {"a cursor inside CR LF moves before it", "ab\r\ncd", {At(3), TypeText("x")}, "abx\r\ncd"},
      {"selecting right over a line break takes CR LF", "ab\r\ncd", {At(2), Do(Op::ShiftRight), Do(Op::Delete)},
       "abcd"},
      {"select and type replaces, undo and redo", "hello world",
       {Sel(0, 5), TypeText("bye"), Do(Op::Undo), Do(Op::Undo), Do(Op::Redo), Do(Op::Redo)}, "bye world"},
      {"undo of a replace restores the selection's text", "hello world", {Sel(0, 5), TypeText("bye"),
       Do(Op::Undo), Do(Op::Undo)}, "hello world"},
      {"delete of a selection across lines", "one\r\ntwo\r\nthree", {Sel(2, 10), Do(Op::Delete)}, "onthree"},
      {"backspace of a selection, then undo", "one\r\ntwo", {Sel(1, 6), Do(Op::Backspace), Do(Op::Undo)},
       "one\r\ntwo"},
      {"an LF paste into a CR LF text gets CR LF", "a\r\nb", {At(1), PasteText("x\ny")}, "ax\r\ny\r\nb"},
      {"a CR LF paste into an LF text gets LF", "a\nb", {At(1), PasteText("1\r\n2")}, "a1\n2\nb"},
      {"cut, paste elsewhere, undo both", "abc def",
       {Sel(0, 3), Do(Op::Cut), Do(Op::End), PasteText("abc"), Do(Op::Undo), Do(Op::Undo)}, "abc def", "abc"},
      {"cut and paste moves the text", "abc def", {Sel(0, 3), Do(Op::Cut), Do(Op::End), PasteText("abc")},
       " defabc", "abc"},
      {"select all and type", "a\r\nb\r\n", {Do(Op::SelectAll), TypeText("z")}, "z"},
      {"up and down keep the column", "abcd\nx\nabcd", {At(3), Do(Op::Down), Do(Op::Down), TypeText("Z")},
       "abcd\nx\nabcZd"},
      {"up from the first line goes to the start", "abc\ndef", {At(2), Do(Op::Up), TypeText(">")}, ">abc\ndef"},
      {"home and end of a CR LF line", "  ab\r\ncd", {At(2), Do(Op::End), TypeText("!"), Do(Op::Home),
       TypeText("<")}, "<  ab!\r\ncd"},
      {"left over CR LF", "ab\r\ncd", {At(4), Do(Op::Left), TypeText("|")}, "ab|\r\ncd"},
      {"backspace removes a whole UTF-8 character", "a\xc3\xa9", {At(3), Do(Op::Backspace)}, "a"},
      {"a cursor inside a UTF-8 character moves to its start", "\xc3\xa9z", {At(1), TypeText("x")},
       "x\xc3\xa9z"},
      {"bytes that are not UTF-8 survive an edit elsewhere", "\xff\xfe\r\nq", {At(5), TypeText("r")},
       "\xff\xfe\r\nqr"},
      {"backspace at the start and delete at the end do nothing", "ab", {At(0), Do(Op::Backspace), At(2),
       Do(Op::Delete)}, "ab"},
      {"undo with no history does nothing", "ab", {Do(Op::Undo), Do(Op::Redo)}, "ab"},
  };
  // A new editor and clipboard for each case keep selection and undo history from carrying over;
  // the case name goes into every failure message.
  for (const EditCase& c : cases) {
    TextEditor editor;
    std::string clipboard;
    EXPECT_EQ(RunSteps(editor, c, &clipboard), c.expected) << c.name;
    if (!c.clipboard.empty()) {
      EXPECT_EQ(clipboard, c.clipboard) << c.name;
    }
  }
}

// Type("b") leaves an undoable edit, which SetText must drop; the mixed text "x\r\ny\nz" has two
// breaks and so three lines.
TEST(TextEditor, SetTextDropsTheHistoryAndLinesCountEveryBreak) {
  TextEditor editor;
  editor.SetText("a");
  editor.SetCursor(1);
  editor.Type("b");
  editor.SetText("x\r\ny\nz");
  EXPECT_FALSE(editor.CanUndo());
  EXPECT_EQ(editor.LineCount(), 3u);
  EXPECT_EQ(editor.LineColumn(3), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_EQ(editor.OffsetOf(2, 5), 6u);  // past the end of "z"
  EXPECT_STREQ(editor.LineEnding(), "\r\n");
}

// The token is located with find, so only its first occurrence is checked, and every non-blank
// byte of it must have the colour.
struct ColourCase {
  const char* text;
  const char* token;  // first occurrence
  TextColour colour;
};

// Keys are coloured as Keyword only when spelled exactly as listed here, so devmode, EnableDevMode
// and UniformInjection5 stay Identifier while UniformInjection4 and PixelOperation10 are Keyword.
TEST(TextEditor, SettingsFileColouring) {
  const std::vector<ColourCase> cases = {
      {"[General]", "General", TextColour::KnownIdentifier},
      {"[General]", "[", TextColour::Punctuation},
      {"DevMode=true", "DevMode", TextColour::Keyword},
      {"DevMode=true", "=", TextColour::Punctuation},
      {"DevMode=true", "true", TextColour::KnownIdentifier},
      {"devmode=1", "devmode", TextColour::Identifier},  // case-sensitive
      // The keywords are the keys the library reads, and only those.
      {"Stereo3D=true", "Stereo3D", TextColour::Keyword},
      {"PresenterAPI=Auto", "PresenterAPI", TextColour::Keyword},
      {"AutoInjection=true", "AutoInjection", TextColour::Keyword},
      {"EnableDevMode=true", "EnableDevMode", TextColour::Identifier},
      {"DefaultConvergence=1", "DefaultConvergence", TextColour::Identifier},
      {"PixelOperation10=insert", "PixelOperation10", TextColour::Keyword},
      {"UniformInjection4=x", "UniformInjection4", TextColour::Keyword},
      {"UniformInjection5=x", "UniformInjection5", TextColour::Identifier},
      {"DepthMapType=Renderbuffer", "Renderbuffer", TextColour::KnownIdentifier},
      {"x=1 ; the rest", "; the rest", TextColour::Comment},
      {"x=2 // the rest", "// the rest", TextColour::Comment},
      {"DefaultConvergence=0.25", "0.25", TextColour::Number},
      {"Key=0x7B", "0x7B", TextColour::Number},
      {"Text=\"a;b\"", "\"a;b\"", TextColour::String},
      {"/* one\r\nInComment=1 */ Enable=2", "InComment=1 */", TextColour::MultiLineComment},
      {"/* one\r\nInComment=1 */ Enable=2", "Enable", TextColour::Keyword},
      {"#define X", "#define", TextColour::Preprocessor},
  };
  for (const ColourCase& c : cases) {
    TextEditor editor;
    editor.SetLanguageDefinition(SettingsFileLanguage());
    editor.SetText(c.text);
    const std::string text = c.text;
    const size_t at = text.find(c.token);
    ASSERT_NE(at, std::string::npos) << c.text;
    for (size_t i = at; i < at + std::string(c.token).size(); ++i) {
      // Blanks inside a token such as "; the rest" are not checked, only the bytes around them.
      if (text[i] == ' ') continue;
      EXPECT_EQ(editor.ColourAt(i), c.colour) << c.text << " at " << i;
    }
  }
}

TEST(TextEditor, GlslColouringAndAnEditRecolours) {
  TextEditor editor;
  editor.SetLanguageDefinition(GlslLanguage());
  // Three CR LF lines, so the colour checks also show that CR LF breaks do not shift offsets.
  editor.SetText("#version 330\r\nuniform vec4 tint; // colour\r\nvoid main() { gl_FragColor = tint * 0.5; }");
  const std::string& t = editor.GetText();
  EXPECT_EQ(editor.ColourAt(t.find("#version")), TextColour::Preprocessor);
  EXPECT_EQ(editor.ColourAt(t.find("uniform")), TextColour::Keyword);
  EXPECT_EQ(editor.ColourAt(t.find("vec4")), TextColour::Keyword);
  EXPECT_EQ(editor.ColourAt(t.find("tint")), TextColour::Identifier);
  // Adding 3 to the offset of "// colour" lands on the 'c', inside the comment text rather than on
  // its slashes.
  EXPECT_EQ(editor.ColourAt(t.find("// colour") + 3), TextColour::Comment);
  EXPECT_EQ(editor.ColourAt(t.find("main")), TextColour::KnownIdentifier);
  EXPECT_EQ(editor.ColourAt(t.find("0.5")), TextColour::Number);
  // Opening a block comment on the first line recolours the lines after it.
  editor.SetCursor(0);
  editor.Type("/*");
  EXPECT_EQ(editor.ColourAt(editor.GetText().find("uniform")), TextColour::MultiLineComment);
  editor.Undo();
  EXPECT_EQ(editor.ColourAt(editor.GetText().find("uniform")), TextColour::Keyword);
}

TEST(TextEditor, WidgetTakesClicksTypedCharactersAndShortcuts) {
  testing::HeadlessImGui ui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  // KeyMap gives the io.KeysDown index for each ImGui key; the test then holds KeysDown[13] for
  // Enter and KeysDown['Z'] with KeyCtrl for undo.
  io.KeyMap[ImGuiKey_Z] = 'Z';
  io.KeyMap[ImGuiKey_Enter] = 13;
  TextEditor editor;
  editor.SetLanguageDefinition(GlslLanguage());
  editor.SetText("ab\r\ncd");
  auto frame = [&] {
    return ui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("Host");
      editor.Render("TextEditor");
      ImGui::End();
    });
  };
  // The first frame only lays out the widget; the editor's child window is found by the
  // "TextEditor" in its name, and its recorded lines are searched.
  testing::UiFrame shown = frame();
  const testing::UiWindow* child = nullptr;
  for (const auto& w : shown.windows)
    if (w.name.find("TextEditor") != std::string::npos) child = &w;
  ASSERT_NE(child, nullptr);
  // The second line shows its number and "cd".
  const testing::UiLine* second = nullptr;
  for (const auto& line : child->lines)
    if (line.text.size() >= 2 && line.text.compare(line.text.size() - 2, 2, "cd") == 0) second = &line;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text[0], '2');
  // A click right of "cd" puts the cursor at the end of the second line.
  io.MousePos = ImVec2(300, second->y + 4);
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  io.AddInputCharacter('!');
  frame();
  EXPECT_EQ(editor.GetText(), "ab\r\ncd!");
  // Enter held for one frame adds the text's CR LF; the Ctrl+Z that follows undoes only that
  // Enter, leaving the typed '!', and the last frame with no keys held checks that nothing more
  // changes.
  io.KeysDown[13] = true;
  frame();
  io.KeysDown[13] = false;
  EXPECT_EQ(editor.GetText(), "ab\r\ncd!\r\n");
  io.KeyCtrl = true;
  io.KeysDown['Z'] = true;
  frame();
  io.KeysDown['Z'] = false;
  io.KeyCtrl = false;
  frame();
  EXPECT_EQ(editor.GetText(), "ab\r\ncd!");
}

// Lines as long as a minified shader or a pasted log: each is coloured by a scanner that does
// not recurse per character (std::regex overflowed a game thread's stack on these).
TEST(TextEditor, VeryLongLinesAreColouredToTheirEnd) {
  const std::string many(50000, 'a');
  // Each case surrounds the 50,000-byte run with a token, and only the colours of the first and
  // last byte are checked. In the escaped-quotes case there are 20,001 backslashes before the
  // first inner quote: the first 20,000 pair up and the odd one escapes that quote, so the whole
  // line is one String.
  const struct {
    const char* name;
    const LanguageDefinition& language;
    std::string text;
    TextColour first, last;
  } cases[] = {
      {"line comment", GlslLanguage(), "x; //" + many, TextColour::Identifier, TextColour::Comment},
      {"string", GlslLanguage(), "\"" + many + "\"", TextColour::String, TextColour::String},
      {"escaped quotes in a string", GlslLanguage(), "\"" + std::string(20000, '\\') + "\\\"" + many + "\"",
       TextColour::String, TextColour::String},
      {"identifier", GlslLanguage(), many, TextColour::Identifier, TextColour::Identifier},
      {"number", GlslLanguage(), std::string(50000, '7') + ".5e3f", TextColour::Number, TextColour::Number},
      {"settings comment", SettingsFileLanguage(), "Enable=true ;" + many, TextColour::Keyword, TextColour::Comment},
      {"block comment", GlslLanguage(), "/*" + many + "*/ x", TextColour::MultiLineComment, TextColour::Identifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditor editor;
    editor.SetLanguageDefinition(c.language);
    editor.SetText(c.text);
    EXPECT_EQ(editor.ColourAt(0), c.first);
    // The last byte lies 50,000 bytes into the line, so a colour here shows the scan reached the
    // line's end.
    EXPECT_EQ(editor.ColourAt(c.text.size() - 1), c.last);
  }
}

// The scanners take what the language's expressions describe.
TEST(TextEditor, TokenRulesMatchWhatTheirExpressionsTake) {
  // Worked examples: "-1.5e+3f*" takes sign, digits, exponent and the f suffix, 8 bytes, and stops
  // at '*'; "2e" takes only the 2, since an exponent needs digits; "#  define X" takes '#', two
  // blanks and "define", 9 bytes.
  const struct {
    TokenRule rule;
    const char* text;
    size_t length;
  } cases[] = {
      {TokenRule::String, "\"a\\\"b\" c", 6},   // an escaped quote stays inside
      {TokenRule::String, "\"a\\\" c", 4},       // none closes: up to the escaped one
      {TokenRule::String, "L\"w\"", 4},
      {TokenRule::String, "\"open", 0},
      {TokenRule::CharLiteral, "'a'", 3},
      {TokenRule::CharLiteral, "'\\n'", 4},
      {TokenRule::CharLiteral, "'\\'", 3},
      {TokenRule::CharLiteral, "''", 0},
      {TokenRule::HexNumber, "0x1Fu;", 5},
      {TokenRule::HexNumber, "0x;", 0},
      {TokenRule::Number, "-1.5e+3f*", 8},
      {TokenRule::Number, "2e", 1},
      {TokenRule::Number, ".5", 2},
      {TokenRule::Number, "1.", 2},
      {TokenRule::Number, "+", 0},
      {TokenRule::OctalNumber, "017UL", 5},
      {TokenRule::Integer, "-42ull", 6},
      {TokenRule::Identifier, "_a1 b", 3},
      {TokenRule::Identifier, "1a", 0},
      {TokenRule::Preprocessor, "#  define X", 9},
      {TokenRule::Preprocessor, "# 1", 0},
      {TokenRule::Punctuation, "{", 1},
      {TokenRule::Punctuation, "@", 0},
      {TokenRule::LineComment, "// x", 4},
      {TokenRule::SemicolonComment, "; x", 3},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    // The match starts at offset 0 and may run to the text's end; the result is its length in
    // bytes, 0 when the rule takes nothing.
    EXPECT_EQ(MatchTokenRule(c.rule, text, 0, text.size()), c.length) << c.text;
  }
}

// An unclosed "/*" colours every later line as comment, each line read only up to its end.
TEST(TextEditor, AnUnclosedBlockCommentColoursEveryLaterLine) {
  TextEditor editor;
  editor.SetLanguageDefinition(GlslLanguage());
  std::string text = "x /* open\n";
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " */ is not here\n";
  text.replace(text.find(" */ is not here"), 15, " still comment");
  editor.SetText("float a;\n" + text);
  const std::string& t = editor.GetText();
  EXPECT_EQ(editor.ColourAt(t.find("float")), TextColour::Keyword);
  EXPECT_EQ(editor.ColourAt(t.find("/*")), TextColour::MultiLineComment);
  EXPECT_EQ(editor.ColourAt(t.find("line 0")), TextColour::MultiLineComment);
  // The first "*/" closes it: its line's rest is code again.
  const size_t closed = t.find(" */ is not here");
  EXPECT_EQ(editor.ColourAt(closed + 1), TextColour::MultiLineComment);
  EXPECT_EQ(editor.ColourAt(closed + 4), TextColour::Identifier);
}

// A 50,000-character line drawn in the widget: only the columns in the window make vertices,
// at the start of the line and after the cursor moved to its end.
TEST(TextEditor, AVeryLongLineDrawsOnlyItsVisibleColumns) {
  testing::HeadlessImGui ui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_End] = 35;
  TextEditor editor;
  editor.SetLanguageDefinition(GlslLanguage());
  // The first line is about 50,000 bytes long and ends in " END", so END lies far outside the
  // 700-wide window at first.
  editor.SetText("float a; // " + std::string(50000, 'x') + " END\nvec4 b;");
  int vertices = 0;
  auto frame = [&] {
    testing::UiFrame shown = ui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 400));
      ImGui::Begin("Host");
      editor.Render("TextEditor");
      ImGui::End();
    });
    // TotalVtxCount is read after the frame; each drawn glyph takes a quad of four vertices in
    // ImGui, so drawing the whole line would go far past the 20,000 bound.
    vertices = ImGui::GetDrawData()->TotalVtxCount;
    return shown;
  };
  auto lineWith = [](const testing::UiFrame& shown, const std::string& text) {
    for (const auto& w : shown.windows)
      for (const auto& line : w.lines)
        if (line.text.find(text) != std::string::npos) return true;
    return false;
  };
  testing::UiFrame shown = frame();
  EXPECT_LT(vertices, 20000);
  EXPECT_TRUE(lineWith(shown, "float"));
  EXPECT_FALSE(lineWith(shown, "END"));
  // Click into the text, then End: the view scrolls to the line's end.
  io.MousePos = ImVec2(100, 35);
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  io.KeysDown[35] = true;
  frame();
  io.KeysDown[35] = false;
  // The last of the three further frames is the one searched for END.
  for (int i = 0; i < 3; ++i) shown = frame();
  // The first '\n' ends the long line, so the cursor sits right after " END".
  EXPECT_EQ(editor.Cursor(), editor.GetText().find('\n'));
  EXPECT_LT(vertices, 20000);
  EXPECT_TRUE(lineWith(shown, "END"));
  EXPECT_EQ(editor.ColourAt(editor.GetText().find("END")), TextColour::Comment);
}

// Characters beyond ASCII are typed whole, and typing is undone a word at a time: up to a
// blank or a new line, whichever line ending the text has.
TEST(TextEditor, TypedCharactersAndUndoGroups) {
  const struct {
    const char* name;
    std::string start;
    // Enter is pressed through KeysDown[13] rather than as a character.
    std::vector<ImWchar> typed;  // '\n' stands for Enter
    std::string after;
    std::vector<std::string> undone;  // the text after each Undo
  } cases[] = {
      {"accented and CJK letters", "", {'h', 0x00E9, 0x4E2D}, "h\xC3\xA9\xE4\xB8\xAD", {""}},
      {"Enter in a LF text", "x\n", {'a', 'b', '\n', 'c', 'd'}, "x\nab\ncd", {"x\nab\n", "x\nab", "x\n"}},
      {"Enter in a CR LF text", "x\r\n", {'a', 'b', '\n', 'c', 'd'}, "x\r\nab\r\ncd",
       {"x\r\nab\r\n", "x\r\nab", "x\r\n"}},
      {"blank ends a word", "", {'a', ' ', 0x00FC}, "a \xC3\xBC", {"a ", "a", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HeadlessImGui ui(800, 600);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    TextEditor editor;
    editor.SetLanguageDefinition(GlslLanguage());
    editor.SetText(c.start);
    // The cursor starts at the end of start, so typed characters are appended to it.
    editor.SetCursor(c.start.size());
    auto frame = [&] {
      ui.Frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        // Focus is set on the host and again on the editor's child, since no click is made and
        // typed characters reach only the focused widget.
        ImGui::SetNextWindowFocus();
        ImGui::Begin("Host");
        ImGui::SetNextWindowFocus();
        editor.Render("TextEditor");
        ImGui::End();
      });
    };
    frame();
    // Each character or Enter press gets its own frame, and Enter gets one more frame after its
    // key is released.
    for (ImWchar ch : c.typed) {
      if (ch == '\n') {
        io.KeysDown[13] = true;
        frame();
        io.KeysDown[13] = false;
      } else {
        io.AddInputCharacter(ch);
      }
      frame();
    }
    EXPECT_EQ(editor.GetText(), c.after);
    // Each Undo removes one group: in the LF case first "cd", then the Enter, then "ab"; in the
    // blank case first the ü, then the blank, then the "a".
    for (const std::string& expected : c.undone) {
      editor.Undo();
      EXPECT_EQ(editor.GetText(), expected);
    }
  }
}

}  // namespace
}  // namespace sl
