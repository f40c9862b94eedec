// Differential check against Debian's libinih (multi-line on, 200-byte line buffer), where the
// two grammars agree. Ours differs on purpose in three places, kept out of these inputs: a ";"
// that opens a value after blanks stays in the value, an inline comment on a continuation line
// is cut off, and section names and continuation names keep 50 characters rather than 49.

#include <INIReader.h>
#include <gtest/gtest.h>
#include <ini.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "settings/ini_reader.h"
#include "unit/settings/ini_events.h"

namespace sl {
namespace {

using testing::IniEvents;

constexpr size_t kOracleLineBuffer = 200;

int OracleRecord(void* user, const char* section, const char* name, const char* value) {
  return IniEvents::Record(user, section, name, value) ? 1 : 0;
}

// The input with its control characters spelt out, for failure messages.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

void ExpectSameAsOracle(const std::string& text, size_t line_buffer) {
  IniEvents oracle;
  IniEvents ours;
  int oracle_result = ini_parse_string(text.c_str(), &OracleRecord, &oracle);
  int our_result = ParseIniWithLineBuffer(text, line_buffer, &IniEvents::Record, &ours);
  EXPECT_EQ(our_result, oracle_result) << "input:\n" << Escaped(text);
  EXPECT_EQ(ours.lines, oracle.lines) << "input:\n" << Escaped(text);
}

const char* const kTable[] = {
    "",
    "\n\n\n",
    "a=1",
    "[s]\na=1\nb = 2\n",
    "\xEF\xBB\xBF[s]\na=1\n",
    "\xEF\xBB\xBF  a=1\n  b\n",
    "; comment\n# comment\n  ; indented\n[s]\nk=v\n",
    "[s]\n  k = v \t\n",
    "[a]b]\nk=v\n[ spaced ]\nk=v\n",
    "[s]\na=1\n[t\nb=2\n",
    "x\n[s\na=1\ny\n",
    "a:b=c\nd=e:f\ng : h\n",
    "a=\n= v\nb = \t\n",
    "[s]\nplain words\n",
    "a=v ;c\nb=v\t;c\nc=v;c\nd=v #c\n",
    "a=;c\nb=;c ;d\n",
    "ab ;c = 1\nab;c = 1\n",
    "[s ;x]\nk=v\n[t] ;x\nk=v\n",
    "a = \"x ; y\"\n",
    "[s]\na=1\n  more;c\n\tc=2\n",
    "a=1\n; x\n\n  # y\n  b\n",
    "[s]\na=1\n[t]\n  b\n",
    "[s]\n  a=1\n  b\n",
    "a=1\nbad\n  c\n",
    "[s]\na=1\na=2\n",
    "a=\xA0v\x85\n\xFF=\x80\n",
    "a=1\r\r\n\rb=2\r\n",
    "[General]\r\nDevMode = Yes\r\nSplashScreen=1\r\n\r\n[Global_3D_Settings]\r\nConvergence = 0.5 ; note\r\n",
    "[Global_3D_Settings]\nSeparation = 50\n    indented text\nInteraxial=10\n",
    "[s]\n=\n:\n==\n::\n[]\n=x\n",
    "[[s]]\nk=v\n]\n[\n",
};

TEST(IniOracle, TableOfShortInputs) {
  for (const char* text : kTable) ExpectSameAsOracle(text, kIniLineBufferSize);
}

// Lines longer than the oracle's buffer: with the same buffer size both cut them alike.
TEST(IniOracle, LongLinesAreCutAlike) {
  const std::string x(450, 'x');
  const std::string cases[] = {
      "k=" + x + "\nz=1\n",
      "k=" + std::string(197, 'x') + "  tail\n",
      "k=" + std::string(197, 'x') + "q=1\n",
      "k=" + std::string(196, 'x') + "\nbad\n",
      "k=" + std::string(197, 'x') + "\nbad\n",
      "k=" + std::string(198, 'x') + "\nbad\n",
      "[" + x + "]\nk=v\n",
      "[s]\nk=" + std::string(190, 'v') + " ;" + x + "\n  c\n",
      "\xEF\xBB\xBF" + std::string(300, ' ') + "k=1\n",
  };
  for (const std::string& text : cases) ExpectSameAsOracle(text, kOracleLineBuffer);
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Where the two grammars part: a ";" right after the blanks that follow a separator, and an
// inline comment on an indented (continuation) line, which Debian's release keeps in the value.
bool HasDeparture(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && text[i] != ':') continue;
    size_t j = i + 1;
    while (j < text.size() && Blank(text[j])) ++j;
    if (j > i + 1 && j < text.size() && text[j] == ';') return true;
  }
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = std::min(text.find('\n', begin), text.size());
    std::string line = text.substr(begin, end - begin);
    size_t first = 0;
    while (first < line.size() && Blank(line[first])) ++first;
    if (first > 0)
      for (size_t k = first + 1; k < line.size(); ++k)
        if (line[k] == ';' && Blank(line[k - 1])) return true;
    begin = end + 1;
  }
  return false;
}

TEST(IniOracle, RandomInputsOfGrammarCharacters) {
  std::mt19937 random(20240611);
  const std::string alphabet = " \t;#[]=:ab\r\"";
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    size_t lines = random() % 7;
    for (size_t line = 0; line < lines; ++line) {
      size_t length = random() % 40;  // names stay far below 49 characters
      for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      if (random() % 8 != 0) text += '\n';
    }
    if (HasDeparture(text)) continue;
    ExpectSameAsOracle(text, kIniLineBufferSize);
    ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 5000);
}

// The key-value reader against INIReader: lookups and conversions where both use the same
// numeric range (INIReader's long is 64-bit here and it reads reals as double).
TEST(IniOracle, ReaderLookupsAndConversions) {
  const std::string text =
      "[Sec]\nInt1=0x20\nInt2=010\nInt3=abc\nInt4=-12px\nInt5= 08\nInt6=+7\nInt7=0X1f\n"
      "Real1=1.5\nReal2=.25\nReal3=2e1\nReal4=x\nReal5=0.5;c\nReal6=-3\n"
      "Bool1=Yes\nBool2=2\nBool3=OFF\nBool4=\nBool5=tRuE\nBool6=0\n"
      "Dup=1\ndup=2\n  3\nEmpty=\nEmpty=x\n[sec]\nDup=4\n";
  INIReader oracle(text.c_str(), text.size());
  IniReader ours = IniReader::FromText(text);
  ASSERT_EQ(ours.ParseError(), oracle.ParseError());
  const char* names[] = {"Int1", "Int2", "Int3", "Int4", "Int5", "Int6", "Int7", "Real1", "Real2", "Real3",
                         "Real4", "Real5", "Real6", "Bool1", "Bool2", "Bool3", "Bool4", "Bool5", "Bool6",
                         "Dup", "DUP", "Empty", "Missing"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ours.HasValue("SEC", name), oracle.HasValue("SEC", name));
    EXPECT_EQ(ours.Get("SEC", name, "def"), oracle.Get("SEC", name, "def"));
    EXPECT_EQ(ours.GetString("sec", name, "def"), oracle.GetString("sec", name, "def"));
    EXPECT_EQ(ours.GetInteger("sec", name, -9), oracle.GetInteger("sec", name, -9));
    EXPECT_EQ(ours.GetReal("sec", name, -9.5f), static_cast<float>(oracle.GetReal("sec", name, -9.5)));
    EXPECT_EQ(ours.GetBoolean("sec", name, true), oracle.GetBoolean("sec", name, true));
    EXPECT_EQ(ours.GetBoolean("sec", name, false), oracle.GetBoolean("sec", name, false));
  }
}

// Where the grammars part, ours follows the settings-file format.
TEST(IniOracle, KnownDepartures) {
  const std::string text = "a = ;x\nb=1\n  2 ;c\n[" + std::string(60, 's') + "]\nk=v\n";
  INIReader oracle(text.c_str(), text.size());
  IniReader ours = IniReader::FromText(text);
  EXPECT_EQ(oracle.Get("", "a", "?"), "");
  EXPECT_EQ(ours.Get("", "a", "?"), ";x");
  EXPECT_EQ(oracle.Get("", "b", "?"), "1\n2 ;c");
  EXPECT_EQ(ours.Get("", "b", "?"), "1\n2");
  EXPECT_TRUE(oracle.HasValue(std::string(49, 's'), "k"));
  EXPECT_TRUE(ours.HasValue(std::string(50, 's'), "k"));
}

}  // namespace
}  // namespace sl
