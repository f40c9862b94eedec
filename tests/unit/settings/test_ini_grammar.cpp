// The line grammar of the settings file: what the handler sees and which line is reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ini_reader.h"
#include "fakes/temp_folder.h"
#include "unit/settings/ini_events.h"

namespace sl {
namespace {

using testing::IniEvents;
using Lines = std::vector<std::string>;

// One expectation for ParseIni: the text it reads, the handler calls it must make, written as
// IniEvents lines, and its return value. The cases show that value as 0 for a clean parse, or as
// the line number of the first faulty line.
struct GrammarCase {
  const char* label;
  std::string text;
  Lines events;
  int result;
};

// Builds the long lines of the cutting cases, whose lengths are counted against the reader's
// 4095-character line.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Each GrammarCase from the instantiation below runs HandlerCallsAndResult once.
class GrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTest, HandlerCallsAndResult) {
  const GrammarCase& c = GetParam();
  IniEvents events;
  // The handler here never refuses, because refuse_from stays -1, so a nonzero result comes from
  // the grammar alone.
  int result = ParseIni(c.text, &IniEvents::Record, &events);
  EXPECT_EQ(events.lines, c.events);
  EXPECT_EQ(result, c.result);
}

// k60 runs past the 50 characters kept for section and continuation names, and k50 is exactly what
// is left after the cut.
const std::string k60 = "abcdefghij0123456789ABCDEFGHIJ0123456789klmnopqrst0123456789";  // 60 chars
const std::string k50 = k60.substr(0, 50);

INSTANTIATE_TEST_SUITE_P(
    Ini, GrammarTest,
    ::testing::Values(
        GrammarCase{"empty text", "", {}, 0},
        GrammarCase{"keys before any section", "a=1\n[s]\nb=2", {"[] a=1", "[s] b=2"}, 0},
        GrammarCase{"comment and blank lines", "; c\n# c\n   ; c\n\n \t \n[s]\na=1\n", {"[s] a=1"}, 0},
        GrammarCase{"byte-order mark on the first line",
                    "\xEF\xBB\xBF[s]\na=1\n\xEF\xBB\xBF" "b=2\n",
                    {"[s] a=1", "[s] \xEF\xBB\xBF" "b=2"}, 0},
        GrammarCase{"blanks around names and values", "[s]\n \t a \t=\t b c \t\r\n", {"[s] a=b c"}, 0},
        GrammarCase{"section name ends at the first ]", "[a]b]\nk=v\n[ s t ]\nk=v",
                    {"[a] k=v", "[ s t ] k=v"}, 0},
        GrammarCase{"section name keeps 50 characters", "[" + k60 + "]\nk=v", {"[" + k50 + "] k=v"}, 0},
        GrammarCase{"missing ] is an error and parsing goes on", "[s]\na=1\n[t\nb=2\n",
                    {"[s] a=1", "[s] b=2"}, 3},
        GrammarCase{"first of several errors is reported", "x\n[s\na=1\ny\n", {"[] a=1"}, 1},
        GrammarCase{"= or : separates, whichever comes first", "a:b=c\nd=e:f\ng : h",
                    {"[] a=b=c", "[] d=e:f", "[] g=h"}, 0},
        GrammarCase{"empty value and empty name", "a=\n= v\nb = \t", {"[] a=", "[] =v", "[] b="}, 0},
        GrammarCase{"line without separator is an error", "[s]\nplain words\n", {}, 2},
        GrammarCase{"; after white space ends the value", "a=v ;c\nb=v\t;c\nc=v;c\nd=v #c",
                    {"[] a=v", "[] b=v", "[] c=v;c", "[] d=v #c"}, 0},
        GrammarCase{"; opening the value stays", "a=;c\nb = ;c\nc =\t;c ;d", {"[] a=;c", "[] b=;c", "[] c=;c"}, 0},
        GrammarCase{"; after white space in the name leaves no separator", "ab ;c = 1\nab;c = 1",
                    {"[] ab;c=1"}, 1},
        GrammarCase{"; after white space in a section line hides the ]", "[s ;x]\nk=v\n[t] ;x\nk=v",
                    {"[] k=v", "[t] k=v"}, 1},
        GrammarCase{"quotes have no meaning", "a = \"x ; y\"", {"[] a=\"x"}, 0},
        GrammarCase{"indented line continues the previous key", "[s]\na=1\n  more ;c\n\tc=2",
                    {"[s] a=1", "[s] a=more", "[s] a=c=2"}, 0},
        GrammarCase{"comments and blank lines do not end a continuation", "a=1\n; x\n\n  # y\n  b",
                    {"[] a=1", "[] a=b"}, 0},
        GrammarCase{"a new section ends the continuation", "[s]\na=1\n[t]\n  b\n", {"[s] a=1"}, 4},
        GrammarCase{"an indented first key is a key", "[s]\n  a=1\n  b", {"[s] a=1", "[s] a=b"}, 0},
        GrammarCase{"a faulty line does not end the continuation", "a=1\nbad\n  c", {"[] a=1", "[] a=c"}, 2},
        GrammarCase{"continuation name keeps 50 characters", k60 + "=1\n more",
                    {"[] " + k60 + "=1", "[] " + k50 + "=more"}, 0},
        GrammarCase{"a key given twice is reported twice", "[s]\na=1\na=2", {"[s] a=1", "[s] a=2"}, 0},
        GrammarCase{"a zero byte ends its line", std::string("a=1\0junk\n\0b\n[s\0]\nc=3", 20),
                    {"[] a=1", "[] c=3"}, 3},
        GrammarCase{"bytes above 0x7F are not white space", "a=\xA0v\x85\n\xFF=\x80",
                    {"[] a=\xA0v\x85", "[] \xFF=\x80"}, 0},
        GrammarCase{"lone carriage returns are white space", "a=1\r\r\n\rb=2\r", {"[] a=1", "[] a=b=2"}, 0},
        // Long lines: the reader holds 4095 characters; the rest is the next line.
        GrammarCase{"a 5000-character line is cut after 4095", "k=" + Repeat('x', 4998) + "\nz=1",
                    {"[] k=" + Repeat('x', 4093), "[] z=1"}, 2},
        GrammarCase{"the piece after the cut may be a continuation",
                    "k=" + Repeat('x', 4093) + "  tail\n",
                    {"[] k=" + Repeat('x', 4093), "[] k=tail"}, 0},
        GrammarCase{"the piece after the cut may be a key", "k=" + Repeat('x', 4093) + "q=1\n",
                    {"[] k=" + Repeat('x', 4093), "[] q=1"}, 0},
        GrammarCase{"4094 characters and a line feed are one line",
                    "k=" + Repeat('x', 4092) + "\nbad", {"[] k=" + Repeat('x', 4092)}, 2},
        GrammarCase{"4095 characters and a line feed are two lines",
                    "k=" + Repeat('x', 4093) + "\nbad", {"[] k=" + Repeat('x', 4093)}, 3},
        GrammarCase{"a long section line loses its ]", "[" + Repeat('s', 4100) + "]\nk=v", {"[] k=v"}, 1}),
    [](const ::testing::TestParamInfo<GrammarCase>& info) { return "case" + std::to_string(info.index); });

TEST(IniGrammar, HandlerRefusalMarksTheFirstRefusedLine) {
  IniEvents events;
  events.refuse_from = 1;  // accept the first call only
  int result = ParseIni("a=1\n\nb=2\n  c\nd=4", &IniEvents::Record, &events);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(events.lines, (Lines{"[] a=1", "[] b=2", "[] b=c", "[] d=4"}));
}

TEST(IniGrammar, FileIsReadWithCarriageReturnLineFeedAsLineFeed) {
  testing::TempFolder folder;
  // 4094 characters and CR LF: one line once CR LF counts as LF, so "bad" is line 3, not 4.
  std::string long_line = "k=" + Repeat('x', 4092);
  folder.Write("crlf.ini", "[s]\r\n" + long_line + "\r\nbad\r\n");
  IniEvents events;
  EXPECT_EQ(ParseIniFile(folder.File("crlf.ini"), &IniEvents::Record, &events), 3);
  EXPECT_EQ(events.lines, (Lines{"[s] " + long_line}));

  // ReadIniText gives the file's text with every CR LF turned into LF, the same line count the
  // parse above relied on.
  std::string text;
  ASSERT_TRUE(ReadIniText(folder.File("crlf.ini"), &text));
  EXPECT_EQ(text, "[s]\n" + long_line + "\nbad\n");
}

TEST(IniGrammar, OnlyCarriageReturnLineFeedPairsAreJoined) {
  testing::TempFolder folder;
  // In "a\r\r\n" only the CR just before the LF goes, and the CR mid-line and the one at the end
  // are both kept.
  folder.Write("cr.ini", "a\r\r\nb\rc\r");
  std::string text;
  ASSERT_TRUE(ReadIniText(folder.File("cr.ini"), &text));
  EXPECT_EQ(text, "a\r\nb\rc\r");
}

TEST(IniGrammar, UnreadableFileGivesMinusOne) {
  testing::TempFolder folder;
  IniEvents events;
  // A missing file and a folder both give -1, and no handler call is made.
  EXPECT_EQ(ParseIniFile(folder.File("missing.ini"), &IniEvents::Record, &events), -1);
  EXPECT_EQ(ParseIniFile(folder.Path(), &IniEvents::Record, &events), -1);  // a folder
  EXPECT_TRUE(events.lines.empty());
  // ReadIniText clears its output on failure, so the old "stale" text does not survive.
  std::string text = "stale";
  EXPECT_FALSE(ReadIniText(folder.File("missing.ini"), &text));
  EXPECT_EQ(text, "");
}

// An empty but readable file parses cleanly to 0, kept apart from the -1 of a file that cannot be
// read.
TEST(IniGrammar, EmptyFileIsClean) {
  testing::TempFolder folder;
  folder.Write("empty.ini", "");
  IniEvents events;
  EXPECT_EQ(ParseIniFile(folder.File("empty.ini"), &IniEvents::Record, &events), 0);
}

}  // namespace
}  // namespace sl
