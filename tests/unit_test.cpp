// The point table, the counter and the draws, and the report's UTF-8 decoder
// and its table of escaped characters, exercised in-process.
#include "../gen.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "oracle.h"

namespace {

using oracle::Pt;

// Put an instance into the point table as the generator would see it.
void load(const std::vector<Pt>& p) {
  reset();
  n = static_cast<int>(p.size());
  for (int i = 0; i < n; ++i) A[i + 1] = {p[i].pos, p[i].reach, p[i].back};
}

bool marksClear() {
  return std::all_of(Ck, Ck + 30, [](int c) { return c == 0; });
}

std::vector<Pt> table() {
  std::vector<Pt> p;
  for (int i = 1; i <= n; ++i) p.push_back({A[i].pos, A[i].reach, A[i].back});
  return p;
}

struct Case {
  const char* what;
  std::vector<Pt> p;  // points 1, 2, ... as (pos, reach, back)
  int want;
};

TEST(Counter, SmallInstances) {
  const Case cases[] = {
      {"all hops allowed", {{0, 10, 1}, {5, 10, 1}, {10, 10, 1}}, 3},
      {"point 2 barred from return", {{0, 10, 1}, {5, 10, 0}, {10, 10, 1}}, 2},
      {"landing ignores point 1's flag", {{0, 10, 0}, {5, 10, 1}, {10, 10, 1}}, 3},
      {"reach is inclusive", {{0, 5, 1}, {5, 10, 1}, {10, 10, 1}}, 1},
      {"point 2 out of reach", {{0, 4, 1}, {5, 10, 1}, {10, 10, 1}}, 0},
      {"return uses point 2 only if forward skips it",
       {{0, 10, 1}, {5, 5, 1}, {10, 5, 1}},
       1},
      {"forward must use point 2, return needs it", {{0, 5, 1}, {5, 5, 1}, {10, 5, 1}}, 0},
      {"single point", {{0, 1, 1}}, 1},
      {"two points, both hops fit", {{0, 3, 0}, {3, 3, 0}}, 1},
      {"two points, return too short", {{0, 3, 1}, {3, 2, 1}}, 0},
  };
  for (const Case& c : cases) {
    load(c.p);
    EXPECT_EQ(f(1), c.want) << c.what;
    EXPECT_TRUE(marksClear()) << c.what;
    EXPECT_EQ(oracle::trips(c.p), c.want) << "oracle: " << c.what;
  }
}

// Random instances of up to 12 points, tuned so that zero and positive counts
// both occur often, compared with the independent counter.
TEST(Counter, MatchesOracle) {
  std::mt19937 rng(12345);
  auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int zero = 0, positive = 0;
  for (int it = 0; it < 4000; ++it) {
    std::vector<Pt> p(in(1, 12));
    int pos = 0, maxReach = in(1, 15), maxGap = in(1, 6), barred = in(0, 3);
    for (Pt& q : p) {
      q = {pos, in(1, maxReach), in(0, 3) < barred ? 0 : 1};
      pos += in(1, maxGap);
    }
    load(p);
    const long long want = oracle::trips(p);
    ASSERT_EQ(f(1), want) << "instance " << it << " of " << p.size() << " points";
    ASSERT_TRUE(marksClear());
    (want ? positive : zero)++;
  }
  EXPECT_GT(zero, 500);
  EXPECT_GT(positive, 500);
}

// Every hop allowed over 20 points: 3^18 trips, the most a case can have,
// which the 32-bit sums must hold.
TEST(Counter, FullTwentyPointsFitsInt) {
  std::vector<Pt> p;
  for (int i = 0; i < 20; ++i) p.push_back({i * 5, 100, 1});
  load(p);
  EXPECT_EQ(f(1), 387420489);  // 3^18
  EXPECT_EQ(oracle::trips(p), 387420489);
  EXPECT_TRUE(marksClear());
}

TEST(PointTable, ResetLeavesNothingBehind) {
  for (int i = 0; i < 30; ++i) {
    A[i] = {i + 7, i + 8, 1};
    Ck[i] = 1;
  }
  reset();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(A[i].pos, 0) << i;
    EXPECT_EQ(A[i].reach, 0) << i;
    EXPECT_EQ(A[i].back, 0) << i;
    EXPECT_EQ(Ck[i], 0) << i;
  }
  // A smaller instance after a full one keeps none of the old points.
  draw(20);
  draw(1);
  ASSERT_EQ(n, 5);
  for (int i = 6; i < 30; ++i) EXPECT_EQ(A[i].pos | A[i].reach | A[i].back, 0) << i;
}

// Every drawn instance has the shape the input files promise, for the case
// numbers in use and for smaller ones where n and the reach bound shrink.
TEST(Draw, InstancesKeepTheirInvariants) {
  for (int t : {-3, 0, 6, 16, 20, 21, 22}) {
    const int wantN = std::min(20, t + 4), m = std::min(100, 5 * wantN);
    bool firstBarred = false, innerBarred = false;
    for (int it = 0; it < 300; ++it) {
      draw(t);
      ASSERT_EQ(n, wantN) << t;
      EXPECT_EQ(A[1].pos, 0);
      for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(i == 1 || A[i - 1].pos < A[i].pos) << t << " point " << i;
        EXPECT_LE(A[i].pos, 100);
        EXPECT_GE(A[i].reach, 1);
        EXPECT_LE(A[i].reach, m) << t;
        EXPECT_TRUE(A[i].back == 0 || A[i].back == 1);
      }
      EXPECT_EQ(A[n].back, 1) << t;
      for (int i = n + 1; i < 30; ++i) EXPECT_EQ(A[i].pos | A[i].reach | A[i].back, 0);
      if (n > 1) firstBarred |= A[1].back == 0;
      for (int i = 2; i < n; ++i) innerBarred |= A[i].back == 0;
      if (n <= 12) {
        EXPECT_EQ(f(1), oracle::trips(table())) << t;
      }
    }
    EXPECT_TRUE(firstBarred || wantN < 2) << t;
    EXPECT_TRUE(innerBarred || wantN < 3) << t;
  }
}

// ---- What a report escapes in a name -------------------------------------

// Code point cp in UTF-8, built from the bit layout of each length.
std::string utf8(char32_t cp) {
  std::string s;
  const auto tail = [&](int shift) { s += char(0x80 | (cp >> shift & 0x3F)); };
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | cp >> 6), tail(0);
  } else if (cp < 0x10000) {
    s += char(0xE0 | cp >> 12), tail(6), tail(0);
  } else {
    s += char(0xF0 | cp >> 18), tail(12), tail(6), tail(0);
  }
  return s;
}

// unit() against a decoder built the other way round: take as many bytes as
// the lead byte's high bits announce, put their low bits together without
// any check, and accept the result only if it is a scalar value whose own
// encoding is exactly those bytes (which rules out overlong forms,
// surrogates, code points beyond U+10FFFF and stray continuations). Every
// lead byte with every first continuation, and the later bytes at the edges
// of every range that a lead byte allows them.
TEST(Quote, DecoderMatchesAnIndependentOne) {
  const unsigned char later[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90,
                                 0x9F, 0xA0, 0xBE, 0xBF, 0xC0, 0xFF};
  long checked = 0;
  for (int b0 = 1; b0 < 256; ++b0)
    for (int b1 = 0; b1 < 256; ++b1)
      for (unsigned char b2 : later)
        for (unsigned char b3 : later) {
          const unsigned char s[5] = {(unsigned char)b0, (unsigned char)b1, b2, b3, 0};
          const int len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
          char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
          for (int i = 1; i < len; ++i) cp = cp << 6 | (s[i] & 0x3F);
          const bool scalar = len && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
          const std::string bytes(reinterpret_cast<const char*>(s), std::max(len, 1));
          const bool ok = scalar && utf8(cp) == bytes;
          bool esc = false;
          const int got = unit(reinterpret_cast<const char*>(s), esc);
          ASSERT_EQ(got, ok ? len : 1) << std::hex << b0 << " " << b1 << " " << int(b2) << " "
                                       << int(b3);
          ASSERT_EQ(esc, !ok || hides(cp)) << std::hex << b0 << " " << b1 << " " << int(b2)
                                           << " " << int(b3);
          ++checked;
        }
  EXPECT_EQ(checked, 255L * 256 * 13 * 13);
}

// Characters that terminals were seen to draw as nothing, as a space or as
// something else, each escaped; and what stands as typed, of every kind
// that a report leaves alone. A check of the table that does not go
// through the script that derives it.
TEST(Quote, WhatATerminalHidesIsEscaped) {
  const struct {
    char32_t lo, hi;
    bool esc;
    const char* what;
  } cases[] = {
      {0x200C, 0x200D, true, "the zero-width non-joiner and joiner"},
      {0x2061, 0x2064, true, "the invisible operators"},
      {0x180B, 0x180E, true, "the Mongolian selectors and vowel separator"},
      {0x206A, 0x206F, true, "the deprecated format characters"},
      {0xFE00, 0xFE0F, true, "the variation selectors"},
      {0xFFF9, 0xFFFB, true, "the interlinear annotation characters"},
      {0x1D173, 0x1D17A, true, "the musical format characters"},
      {0xE0001, 0xE0001, true, "the language tag"},
      {0xE0020, 0xE007F, true, "the tag characters"},
      {0xE0100, 0xE01EF, true, "the supplementary variation selectors"},
      {0x034F, 0x034F, true, "the combining grapheme joiner"},
      {0x17B4, 0x17B5, true, "the Khmer inherent vowels"},
      {0x3164, 0x3164, true, "the Hangul filler"},
      {0x00AD, 0x00AD, true, "the soft hyphen"},
      {0x00A0, 0x00A0, true, "the no-break space"},
      {0x2000, 0x200A, true, "the spaces of set widths"},
      {0x202F, 0x202F, true, "the narrow no-break space"},
      {0x205F, 0x205F, true, "the medium mathematical space"},
      {0x3000, 0x3000, true, "the ideographic space"},
      {0xFDD0, 0xFDEF, true, "the noncharacters of Arabic Presentation Forms-A"},
      {0x10FFFE, 0x10FFFF, true, "the last two code points"},
      {0x21, 0x7E, false, "printable ASCII"},
      {0x20, 0x20, false, "the space"},
      {0x0301, 0x0301, false, "a combining acute accent"},
      {0x05D0, 0x05EA, false, "the Hebrew letters"},
      {0x0627, 0x0627, false, "the Arabic alef"},
      {0x0430, 0x044F, false, "the Cyrillic small letters, look-alikes of Latin ones among them"},
      {0x4E00, 0x4E00, false, "a CJK ideograph"},
      {0x1F600, 0x1F600, false, "an emoji"},
      {0xFFFC, 0xFFFD, false, "the object replacement and replacement characters"},
      {0xE000, 0xE000, false, "a private-use code point"},
      {0x0378, 0x0378, false, "an unassigned code point"},
  };
  for (const auto& c : cases)
    for (char32_t cp = c.lo; cp <= c.hi; ++cp) {
      bool esc = !c.esc;
      unit(utf8(cp).c_str(), esc);
      EXPECT_EQ(esc, c.esc) << c.what << std::hex << ": U+" << cp;
    }
}

#ifndef _WIN32
// Why tests/escaped.py cannot run here, in one line, or "": the python3 found
// at configure time, which must still be there.
std::string noPython() {
  if (!*GEN_PYTHON) return "no python3 was found at configure time (Debian: python3)";
  if (access(GEN_PYTHON, X_OK))
    return std::string("python3 is gone from ") + GEN_PYTHON + ": " + std::strerror(errno);
  return "";
}

// What tests/escaped.py prints with `args`, its stderr after its stdout, and
// how it ended (its exit status, or -1).
int escapedPy(const std::string& args, std::string& text) {
  const std::string cmd = std::string(GEN_PYTHON) + " " + GEN_ESCAPED_PY + " " + args + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t k; (k = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, k);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) v.push_back(line);
  return v;
}

// Run the script with `args` where it can run: why it cannot, in one line
// that names what is missing (python3, or one of Unicode's files), or "",
// with its output in `text` and its exit status in `st`.
std::string script(const std::string& args, std::string& text, int& st) {
  if (!noPython().empty()) return noPython();
  st = escapedPy(args, text);
  return st == 3 ? text.substr(0, text.find('\n')) + " (Debian: unicode-data)" : "";
}

// Where the table's tests cannot run here (`why`): skipped with that one
// line, or failed where the build requires them (REQUIRE_UNICODE_TABLE, as
// CI builds), so that a machine without the files cannot pass them unseen.
#define CANNOT_RUN(why)                                                        \
  do {                                                                         \
    if (GEN_REQUIRE_TABLE) FAIL() << (why) << "; REQUIRE_UNICODE_TABLE is on"; \
    GTEST_SKIP() << (why);                                                     \
  } while (0)

// Where a file is missing, the script says which, on one line, and exits 3,
// on which the skips above rest.
TEST(Quote, ScriptNamesAMissingFile) {
  if (!noPython().empty()) CANNOT_RUN(noPython());
  char dir[] = "/tmp/gen-unicode-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
  for (const char* args : {"", "--ranges"}) {
    std::string text;
    EXPECT_EQ(escapedPy(std::string(args) + " " + dir, text), 3) << text;
    EXPECT_EQ(text, std::string("escaped.py: cannot read ") + dir +
                        "/UnicodeData.txt: No such file or directory\n");
  }
  rmdir(dir);
}

// The table ODD in gen.cpp is the one the script prints, row for row: each
// group under its comment, in order, its ranges merged and held by no
// group above it.
TEST(Quote, TableIsWhatTheScriptPrints) {
  std::string text;
  int st = -1;
  if (const std::string skip = script("", text, st); !skip.empty()) CANNOT_RUN(skip);
  ASSERT_EQ(st, 0) << text;
  std::ifstream src(GEN_SOURCE);
  ASSERT_TRUE(src) << "cannot read " << GEN_SOURCE;
  std::vector<std::string> table;
  bool in = false;
  for (std::string line; std::getline(src, line);) {
    if (in && line == "};") break;
    if (in) table.push_back(line);
    in = in || line.find("} ODD[] = {") != std::string::npos;
  }
  ASSERT_FALSE(table.empty()) << "no table ODD in " << GEN_SOURCE;
  EXPECT_EQ(table, linesOf(text));
}

// The program's verdict against what the script derives from Unicode's own
// files, code point by code point: each scalar value, as UTF-8, is one
// character to unit(), escaped exactly where the script says.
TEST(Quote, TableIsWhatUnicodeDerives) {
  std::string text;
  int st = -1;
  if (const std::string skip = script("--ranges", text, st); !skip.empty()) CANNOT_RUN(skip);
  ASSERT_EQ(st, 0) << text;
  std::set<char32_t> want;
  unsigned long lo, hi;
  for (const auto& line : linesOf(text)) {
    ASSERT_EQ(std::sscanf(line.c_str(), "%lx %lx", &lo, &hi), 2) << line;
    for (unsigned long cp = lo; cp <= hi; ++cp) want.insert(char32_t(cp));
  }
  ASSERT_GT(want.size(), 1000u) << text;
  long wrong = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = utf8(cp);
    bool esc = false;
    const int len = unit(s.c_str(), esc);
    EXPECT_EQ(len, int(s.size())) << std::hex << "U+" << cp;
    if (esc != bool(want.count(cp)) && ++wrong <= 20)
      ADD_FAILURE() << std::hex << "U+" << cp << (esc ? " is escaped" : " is not escaped");
  }
  EXPECT_EQ(wrong, 0);
}
#endif

}  // namespace
