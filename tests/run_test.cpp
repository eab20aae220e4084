// Whole runs of the built generator, each in a scratch directory of its own,
// in two fixtures: Run, and Traced for the tests that need strace. What the
// tests stand on is in harness.h.
#include "harness.h"

namespace {

// Under Wine, what tells a start that Wine could not make, which may be
// made again, from a run of the program, which never is: a line of Wine's
// loader that says it failed to start, as Wine writes it on a busy machine
// too, and no line of the program's; a crash, a call Wine lacks, a silent
// exit and a report of the program's own are the program's.
TEST_F(Run, WineStartsThatFailedAreToldApart) {
  if (!kWine) GTEST_SKIP() << "only Wine's starts are made again";
  const struct {
    int ended;
    std::string err;
    bool wine;
  } cases[] = {
      {1, "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n",
       true},
      {1, "0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data\r\n",
       true},
      {1, "wine: could not load kernel32.dll, status c0000135\n", true},
      {0, "wine: could not load kernel32.dll, status c0000135\n", false},
      {1, "wine: failed to map the shared user data\ngen: cannot enter 'x': File not found.\n",
       false},
      {1, "", false},
      {1, "gen: cannot write '.20.in.tmp': Invalid argument\n", false},
      {1, "wine: Unhandled page fault on read access to 0000000000000000\n", false},
      {1, "wine: Call from 000000007B012345 to unimplemented function msvcrt.dll._x, aborting\n",
       false},
      {137, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wineNeverStarted(c.ended, c.err), c.wine) << c.ended << " " << c.err;
}

// Under Wine the relay trace shows each move: the answer before the input,
// each replacing an older file and written through to the disk
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, 1 | 8).
TEST_F(Run, WritesSixAcceptedCasesSilently) {
  Scratch s;
  s.relay = kWine;
  EXPECT_EQ(s.run(), 0) << s.err();
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(s.err(), "");
  EXPECT_EQ(s.names(), kSix);
  for (int t = 20; t <= 22; ++t) expectAcceptedCase(s.dir, t);
  expectGolden(s.dir, kSix);
  if (kWine) {
    std::vector<Argv> moves;
    for (int t = 20; t <= 22; ++t)
      for (const char* ext : {".out", ".in"}) {
        const std::string name = "." + std::to_string(t) + ext;
        moves.push_back({name + ".tmp", name, "00000009"});
      }
    EXPECT_EQ(s.relayed("MoveFileExA"), moves);
  }
}

// An earlier run's files, and a temporary that a stopped run left, are
// replaced, read-only ones too (Windows refuses to remove or replace a
// read-only file, so the run clears that attribute first, at once: under
// Wine the relay trace shows no more than the one refused removal before
// the one that succeeds). The new files get the mode of any new file: an
// earlier file's mode is not kept.
TEST_F(Run, ReplacesAnEarlierRunsFiles) {
  std::deque<Scratch> ss(2);
  for (size_t i = 0; i < ss.size(); ++i)
    ss[i].setUp = [i](Scratch& s) {
      Names earlier = kSix;
      earlier.insert(".21.in.tmp");
      for (const auto& name : earlier) {
        spill(s.dir / name,
              name == ".21.in.tmp" ? "left by a stopped run" : std::string(4000, 'x') + "\n");
        if (i == 1)
          fs::permissions(s.dir / name,
                          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      }
      s.relay = kWine;
    };
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const Scratch& s = ss[i];
    SCOPED_TRACE(i ? "read-only" : "writable");
    EXPECT_EQ(s.ended, 0) << s.err();
    EXPECT_EQ(s.err(), "");
    EXPECT_EQ(s.names(), kSix);
    expectGolden(s.dir, kSix);
    for (const auto& name : kSix)
      EXPECT_NE(fs::status(s.dir / name).permissions() & fs::perms::owner_write, fs::perms::none)
          << name;
    if (kWine) {
      const auto removals = s.relayed("DeleteFileA");
      EXPECT_LE(std::count_if(removals.begin(), removals.end(),
                              [](const Argv& a) { return !a.empty() && a[0] == ".21.in.tmp"; }),
                i ? 2 : 1);
    }
  }
}

// Command lines, each in a working directory that holds a file of the
// user's own (.20.in, mode 0600) and the directories `made`. A directory
// operand gets the six files; help goes to stdout (and where it cannot be
// written, the run says so and exits 1); a wrong command line is refused
// with exit 2 and a failed entry with exit 1, and neither writes anything.
// The user's file is touched only by a run into the working directory.
// Paths are as each platform takes them (backslashes and drive letters on
// Windows, where /? asks for help, and where the help says so); reasons are
// the platform's, and every line of a report is whole, however long the
// name in it. After "--" every argument is a directory, a help's name too;
// "-" alone is a directory anywhere. The help is pinned whole.
// A run started without some of its standard descriptors writes the same
// files. A directory's name in any script is the one entered, never a
// look-alike of it (full-width letters beside plain ones), and a report
// names it as typed. Help to a full device fails however stdout is
// buffered (stdbuf makes it line-buffered, natively only: it reaches no
// Windows C runtime). Wine starts with its own server's descriptors on
// any two or three standard ones that its caller closed, and these become
// the program's standard handles, so under Wine only one is closed at a
// time; Windows itself has no such flaw.
TEST_F(Run, CommandLine) {
  const std::string& sep = kSep;
  const std::string usage = "Usage: gen [DIR]";
  const std::string wrong = "Try 'gen --help' for more information.";
  const std::string longDir(20000, 'd');
  const std::string& missing = reason::missing;
  struct {
    Argv argv;
    Names made;        // directories made in the working directory first
    int ended;
    bool help;         // stdout is the usage; else it is empty
    Argv err;          // the lines on stderr
    std::string into;  // where the six files go ("" if nowhere, "." the working directory)
    bool full = false;  // stdout is /dev/full
    std::vector<int> closed = {};  // standard descriptors it starts without
    bool lineBuffered = false;     // stdout is line-buffered (natively)
  } cases[] = {
      {{"--help"}, {}, 0, true, {}, ""},
      {{"-h"}, {}, 0, true, {}, ""},
      {{"cases", "--help"}, {"cases"}, 0, true, {}, ""},
      {{"cases", "more", "--help"}, {"cases", "more"}, 0, true, {}, ""},
      {{"--help"}, {}, 1, false, {"gen: cannot write standard output: " + reason::full}, "",
       true},
      {{"--help"}, {}, 1, false, {"gen: cannot write standard output: " + reason::full}, "",
       true, {}, true},
      {{"/?"}, {}, kWine ? 0 : 1, kWine,
       kWine ? Argv{} : Argv{"gen: cannot enter '/?': No such file or directory"}, ""},
      {{"--version"}, {}, 2, false, {"gen: unrecognized option '--version'", wrong}, ""},
      {{"-x", "cases"}, {"cases"}, 2, false, {"gen: unrecognized option '-x'", wrong}, ""},
      {{"cases", "-x"}, {"cases"}, 2, false, {"gen: unrecognized option '-x'", wrong}, ""},
      {{"-"}, {"-"}, 0, false, {}, "-"},
      {{"cases", "more"}, {"cases", "more"}, 2, false, {"gen: extra operand 'more'", wrong}, ""},
      {{"a", "b", "c"}, {"a", "b", "c"}, 2, false, {"gen: extra operand 'b'", wrong}, ""},
      {{"a", ""}, {"a"}, 2, false, {"gen: extra operand ''", wrong}, ""},
      {{"cases"}, {"cases"}, 0, false, {}, "cases"},
      {{"cases" + sep}, {"cases"}, 0, false, {}, "cases"},
      {{"sub" + sep + "cases"}, {"sub", "sub/cases"}, 0, false, {}, "sub/cases"},
      {{"--", "-d"}, {"-d"}, 0, false, {}, "-d"},
      {{"--", "--"}, {"--"}, 0, false, {}, "--"},
      {{"--"}, {}, 0, false, {}, "."},
      {{"--", "--help"}, {"--help"}, 0, false, {}, "--help"},
      {{"--", "-h"}, {"-h"}, 0, false, {}, "-h"},
      {{"--", "/?"}, {}, 1, false,
       {"gen: cannot enter '/?': " + reason::invalid},
       ""},
      {{"--help"}, {}, 1, false, {"gen: cannot write standard output: " + reason::closed}, "",
       false, {1}},
      {{"cases"}, {"cases"}, 0, false, {}, "cases", false, {0}},
      {{"cases"}, {"cases"}, 0, false, {}, "cases", false, {1}},
      {{"cases"}, {"cases"}, 0, false, {}, "cases", false, {2}},
      {{"cases"}, {"cases"}, 0, false, {}, "cases", false, {0, 1, 2}},
      {{"ABSOLUTE"}, {"cases"}, 0, false, {}, "cases"},  // the path of cases from the root
      {{"ｃａｓｅｓ"}, {"ｃａｓｅｓ", "cases"}, 0, false, {}, "ｃａｓｅｓ"},
      {{"кейсы"}, {"кейсы"}, 0, false, {}, "кейсы"},
      {{"测试"}, {"测试"}, 0, false, {}, "测试"},
      {{"нет"}, {}, 1, false, {"gen: cannot enter 'нет': " + missing}, ""},
      {{"nowhere"}, {}, 1, false, {"gen: cannot enter 'nowhere': " + missing}, ""},
      {{".20.in"}, {}, 1, false,
       {"gen: cannot enter '.20.in': " + reason::notDir},
       ""},
      // Wine finds no such directory by its wide name, where Windows says
      // that the name is too long.
      {{longDir}, {}, 1, false,
       {"gen: cannot enter '" + longDir + "': " +
        (kWine ? "File not found." : "File name too long")},
       ""},
  };
  // Natively `gen /?` would write into the machine's own /?, were it there.
  ASSERT_TRUE(kWine || !fs::exists(fs::symlink_status("/?")))
      << "a file /? stands on this machine, which the row `gen /?` would write into; "
         "remove it to run this test";
  std::string help;
  runRows(
      cases, [](const auto& c) { return !kWine || (c.closed.size() <= 1 && !c.lineBuffered); },
      [&](const auto& c, Scratch& s) {
        spill(s.dir / ".20.in", "mine");
        fs::permissions(s.dir / ".20.in", fs::perms::owner_read | fs::perms::owner_write);
        for (const auto& d : c.made) fs::create_directory(s.dir / d);
        s.args = c.argv;
        for (auto& a : s.args)
          if (a == "ABSOLUTE") a = fromRoot(s.dir / "cases");
        s.full = c.full;
        s.closed = c.closed;
        if (c.lineBuffered) s.wrap = {"/usr/bin/stdbuf", "-oL"};
      },
      [&](const auto& c, const Scratch& s) {
        std::string line = "gen";
        for (const auto& a : s.args) line += " " + a.substr(0, 40);
        line += closedText(c.closed);
        if (c.lineBuffered) line = "stdbuf -oL " + line;
        SCOPED_TRACE(line);
        EXPECT_EQ(s.ended, c.ended) << s.err();
        if (c.help) {
          const Argv out = lines(s.out());
          EXPECT_EQ(out.empty() ? "" : out[0], usage);
          if (help.empty()) help = s.out();
          EXPECT_EQ(s.out(), help) << "not the same help";
        } else {
          EXPECT_EQ(s.out(), "");
        }
        EXPECT_EQ(lines(s.err()), c.err);
        // In a file, each line of a report ends as the platform's text mode
        // ends it (CR LF on Windows).
        std::string eols;
        for (const auto& l : c.err) eols += l + kEol;
        EXPECT_EQ(s.err(), eols) << "not in the platform's line ends";
        Names here = {".20.in"};
        if (c.into == ".") {
          here.insert(kSix.begin(), kSix.end());
          expectGolden(s.dir, kSix);
        } else {
          EXPECT_EQ(slurp(s.dir / ".20.in"), "mine");
          EXPECT_EQ(fs::status(s.dir / ".20.in").permissions(),
                    fs::perms::owner_read | fs::perms::owner_write);
        }
        for (const auto& d : c.made)
          if (d.find('/') == std::string::npos) here.insert(d);
        EXPECT_EQ(s.names(), here);
        for (const auto& d : c.made) {
          const bool full = d == c.into;
          if (d == "sub" && c.into == "sub/cases") continue;
          EXPECT_EQ(s.names(d), full ? kSix : Names{}) << d;
          if (full) expectGolden(s.dir / d, kSix);
        }
      });
  // The whole help, once per platform, in its own line ends.
  const Argv whole = {
      usage,
      "Write three test cases of the round-trip problem into DIR, or into the",
      "working directory: the inputs .20.in, .21.in and .22.in and their answers",
      ".20.out, .21.out and .22.out. DIR must exist; earlier files of these names",
      "in it are replaced.",
      "",
      kWine ? "  -h, --help, /?  print this help and exit" : "  -h, --help  print this help and exit",
      "",
      "Exit status: 0 once all six files are on disk, or once this help is",
      "written; 1 if DIR cannot be entered, another run is writing there, a file",
      "step failed or this help cannot be written, as a line on standard error",
      "says; 2 for a wrong command line: an option other than these, or a second",
      "operand. \"-\" alone is a DIR, and after \"--\" every argument is one.",
  };
  EXPECT_EQ(lines(help), whole);
  std::string eols;
  for (const auto& line : whole) eols += line + kEol;
  EXPECT_EQ(help, eols) << "not in the platform's line ends";
}

// A failed step's report names each file under the directory as given,
// joined by the last separator that the directory's name uses (a backslash
// where it uses none, on Windows), with none added after a name that ends in
// one or, on Windows, in a drive's colon (Z: alone is the drive's current
// directory, the working directory; Z:cases is cases in it). A write fails
// under a cap on file size one byte short of the golden .20.in; a directory
// in the way of .21.in fails its rename, whose target is named under the
// directory too.
TEST_F(Run, ReportNamesFilesUnderTheDirectory) {
  const std::string& sep = kSep;
  const std::string write = ": " + reason::tooBig, blocked = ": " + reason::isDir;
  struct {
    const char* dir;  // the operand; the directories it names are made first
    bool onWine, onLinux;
    bool blockIn;  // a directory stands at .21.in; else writes are capped
    std::string report;
    Names whole;  // the final files the directory holds afterwards (and .21.in if blocked)
  } cases[] = {
      {"cases", true, true, false, "gen: cannot write 'cases" + sep + ".20.in.tmp'" + write, {}},
      {"cases/", true, true, false, "gen: cannot write 'cases/.20.in.tmp'" + write, {}},
      {"sub/cases", true, true, false, "gen: cannot write 'sub/cases/.20.in.tmp'" + write, {}},
      {"cases\\", true, false, false, "gen: cannot write 'cases\\.20.in.tmp'" + write, {}},
      {"sub\\cases", true, false, false, "gen: cannot write 'sub\\cases\\.20.in.tmp'" + write, {}},
      {"Z:", true, false, false, "gen: cannot write 'Z:.20.in.tmp'" + write, {}},
      {"Z:cases", true, false, false, "gen: cannot write 'Z:cases\\.20.in.tmp'" + write, {}},
      {"sub/cases\\deep", true, false, false,
       "gen: cannot write 'sub/cases\\deep\\.20.in.tmp'" + write, {}},
      {"cases", true, true, true,
       "gen: cannot rename 'cases" + sep + ".21.in.tmp' to 'cases" + sep + ".21.in'" + blocked,
       {".20.in", ".20.out", ".21.out"}},
  };
  runRows(
      cases, [](const auto& c) { return kWine ? c.onWine : c.onLinux; },
      [](const auto& c, Scratch& s) {
        s.args = {c.dir};
        const std::string d = onDisk(c.dir);
        if (!d.empty()) fs::create_directories(s.dir / d);
        if (c.blockIn)
          fs::create_directory(s.dir / d / ".21.in");
        else
          s.fsize = golden(".20.in").size() - 1;
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE(std::string("gen ") + c.dir);
        EXPECT_EQ(s.ended, 1) << s.err();
        EXPECT_EQ(s.out(), "");
        EXPECT_EQ(lines(s.err()), Argv{c.report});
        const std::string d = onDisk(c.dir);
        Names left = c.whole;
        if (c.blockIn) left.insert(".21.in");
        EXPECT_EQ(s.names(d), left);
        expectGolden(s.dir / d, c.whole);
      });
}

// Every name in a report is quoted whole, in a variant of coreutils'
// shell-escape style, so that no two names give the same bytes: a plain
// name too, the empty name ('') apart from a name of two apostrophes, an
// ASCII name that spells a quoted form apart from the name that form stands
// for, a name with a trailing space apart from the one without, and a name
// that holds $(...), which bash then reads back without running it. Inside
// the quotes each character of the kinds that Unicode's classes name is
// escaped: a C0 control (the top of the range, 0x1F,
// too), DEL or a C1 control (U+009F too), a format character (the bidi
// controls U+202E and U+2067, U+200B, U+FEFF, the joiners U+200C and U+200D,
// the soft hyphen, U+0600, which is no ignorable, a tag), an ignorable that
// is no format character (U+034F, U+FE0F, U+3164), a space other than U+0020
// (the no-break space, U+3000), the line separator U+2028, a noncharacter
// (U+FDD0, U+10FFFF), or a byte that is not part of well-formed UTF-8 (a
// lone 9B, a lead byte as the name's last byte, the overlong C0 80 and
// E0 80 80, the surrogate ED A0 80, F4 90 80 80 beyond U+10FFFF, F5). C
// escapes stand where they exist, three octal digits for each other byte of
// such a character. The report then holds no raw control character, and
// bash reads the whole line back into its words with each name as it was:
// two names on one line too, and a single quote at a name's start, right
// after another, right after an escape, in the middle of a name and at its
// end. Letters of any script (e-caron, C4 9B, holds a 9B byte), a combining
// mark and emoji stand as typed. A refused argument is quoted the same way.
// Windows refuses C0 controls in names, so the names under which a write or
// a move fails there hold NEL or U+202E; and its wide command line cannot
// carry bytes that are not UTF-8, so those rows run natively.
TEST_F(Run, OddNamesAreQuoted) {
  const std::string &missing = reason::missing, &invalid = reason::invalid;
  const std::string& blocked = reason::isDir;
  const std::string enter = "gen: cannot enter ";
  const std::string cr = "'x'$'\\r''y", nel = "'x'$'\\302\\205''y";
  const std::string rlo = "'x'$'\\342\\200\\256''y", sep = kSep;
  const std::string noPath = kWine ? "Path not found." : missing;
  Argv trailingSpace = {"gen:", "cannot", "enter", "cases :"};
  for (const auto& w : spaced(missing)) trailingSpace.push_back(w);
  // Nothing made, or a directory `arg` with writes capped in it, or with a
  // directory in the way of its .21.in.
  enum Made { None, Capped, Blocked };
  struct {
    std::string arg;  // the operand, or the option
    Made made;
    bool onWine, onLinux;
    int ended;
    std::string line;  // the report's first line, exactly
    std::string raw;   // that line with each name as it was, split at its spaces by bash
    Argv words = {};   // or, where a name holds a space, the words bash must read
  } cases[] = {
      {"no\nsuch", None, true, true, 1, enter + "'no'$'\\n''such': " + invalid,
       enter + "no\nsuch: " + invalid},
      {"a\rb", None, true, true, 1, enter + "'a'$'\\r''b': " + invalid, enter + "a\rb: " + invalid},
      {"\a\b\t\n\v\f\r\x01", None, true, true, 1, enter + "$'\\a\\b\\t\\n\\v\\f\\r\\001': " + invalid,
       enter + "\a\b\t\n\v\f\r\x01: " + invalid},
      {"\x1b[31mred\x7f", None, true, true, 1, enter + "$'\\033''[31mred'$'\\177': " + invalid,
       enter + "\x1b[31mred\x7f: " + invalid},
      {"a\x7f" "b", None, true, true, 1, enter + "'a'$'\\177''b': " + missing,
       enter + "a\x7f" "b: " + missing},
      {"a\u009b31mred", None, true, true, 1, enter + "'a'$'\\302\\233''31mred': " + missing,
       enter + "a\u009b31mred: " + missing},
      {"a\u0085b", None, true, true, 1, enter + "'a'$'\\302\\205''b': " + missing,
       enter + "a\u0085b: " + missing},
      {"\x1f", None, true, true, 1, enter + "$'\\037': " + invalid, enter + "\x1f: " + invalid},
      {"\u009f", None, true, true, 1, enter + "$'\\302\\237': " + missing,
       enter + "\u009f: " + missing},
      {"\u202Ereport", None, true, true, 1, enter + "$'\\342\\200\\256''report': " + missing,
       enter + "\u202Ereport: " + missing},
      {"a\u2067b", None, true, true, 1, enter + "'a'$'\\342\\201\\247''b': " + missing,
       enter + "a\u2067b: " + missing},
      {"cases\u200b", None, true, true, 1, enter + "'cases'$'\\342\\200\\213': " + missing,
       enter + "cases\u200b: " + missing},
      {"\ufeffx", None, true, true, 1, enter + "$'\\357\\273\\277''x': " + missing,
       enter + "\ufeffx: " + missing},
      {"a\u200cb", None, true, true, 1, enter + "'a'$'\\342\\200\\214''b': " + missing,
       enter + "a\u200cb: " + missing},
      {"\U0001F600\u200d\U0001F600", None, true, true, 1,
       enter + "'\U0001F600'$'\\342\\200\\215''\U0001F600': " + missing,
       enter + "\U0001F600\u200d\U0001F600: " + missing},
      {"a\u00adb", None, true, true, 1, enter + "'a'$'\\302\\255''b': " + missing,
       enter + "a\u00adb: " + missing},
      {"a\u0600b", None, true, true, 1, enter + "'a'$'\\330\\200''b': " + missing,
       enter + "a\u0600b: " + missing},
      {"x\U000E0041", None, true, true, 1, enter + "'x'$'\\363\\240\\201\\201': " + missing,
       enter + "x\U000E0041: " + missing},
      {"a\u034fb", None, true, true, 1, enter + "'a'$'\\315\\217''b': " + missing,
       enter + "a\u034fb: " + missing},
      {"\u2764\ufe0f", None, true, true, 1, enter + "'\u2764'$'\\357\\270\\217': " + missing,
       enter + "\u2764\ufe0f: " + missing},
      {"\u3164", None, true, true, 1, enter + "$'\\343\\205\\244': " + missing,
       enter + "\u3164: " + missing},
      {"a\u00a0b", None, true, true, 1, enter + "'a'$'\\302\\240''b': " + missing,
       enter + "a\u00a0b: " + missing},
      {"a\u3000b", None, true, true, 1, enter + "'a'$'\\343\\200\\200''b': " + missing,
       enter + "a\u3000b: " + missing},
      {"a\u2028b", None, true, true, 1, enter + "'a'$'\\342\\200\\250''b': " + missing,
       enter + "a\u2028b: " + missing},
      {"a\ufdd0", None, true, true, 1, enter + "'a'$'\\357\\267\\220': " + missing,
       enter + "a\ufdd0: " + missing},
      {"\U0010FFFF", None, true, true, 1, enter + "$'\\364\\217\\277\\277': " + missing,
       enter + "\U0010FFFF: " + missing},
      {"a\n'b", None, true, true, 1, enter + "'a'$'\\n'\\''b': " + invalid,
       enter + "a\n'b: " + invalid},
      {"a\n'", None, true, true, 1, enter + "'a'$'\\n'\\': " + invalid,
       enter + "a\n': " + invalid},
      {"\u0080", None, true, true, 1, enter + "$'\\302\\200': " + missing,
       enter + "\u0080: " + missing},
      {"it's\n", None, true, true, 1, enter + "'it'\\''s'$'\\n': " + invalid,
       enter + "it's\n: " + invalid},
      {"", None, true, true, 1, enter + "'': " + invalid, enter + ": " + invalid},
      {"''", None, true, true, 1, enter + "\\'\\': " + missing, enter + "'': " + missing},
      {"'x", None, true, true, 1, enter + "\\''x': " + missing, enter + "'x: " + missing},
      {"a''b", None, true, true, 1, enter + "'a'\\'\\''b': " + missing,
       enter + "a''b: " + missing},
      // On Windows its backslashes separate: no such path.
      {"'cases'$'\\342\\200\\256'", None, true, true, 1,
       enter + "\\''cases'\\''$'\\''\\342\\200\\256'\\': " + noPath,
       enter + "'cases'$'\\342\\200\\256': " + noPath},
      {"cases\u202e", None, true, true, 1, enter + "'cases'$'\\342\\200\\256': " + missing,
       enter + "cases\u202e: " + missing},
      {"cases ", None, true, true, 1, enter + "'cases ': " + missing, "",
       trailingSpace},
      {"a$(id)b", None, true, true, 1, enter + "'a$(id)b': " + missing,
       enter + "a$(id)b: " + missing},
      {"-x\n", None, true, true, 2, "gen: unrecognized option '-x'$'\\n'",
       "gen: unrecognized option -x\n"},
      {"-x'", None, true, true, 2, "gen: unrecognized option '-x'\\'",
       "gen: unrecognized option -x'"},
      {"x\ry", Capped, false, true, 1, "gen: cannot write " + cr + "/.20.in.tmp': File too large",
       "gen: cannot write x\ry/.20.in.tmp: File too large"},
      {"x\ry", Blocked, false, true, 1,
       "gen: cannot rename " + cr + "/.21.in.tmp' to " + cr + "/.21.in': " + blocked,
       "gen: cannot rename x\ry/.21.in.tmp to x\ry/.21.in: " + blocked},
      {"x\u202Ey", Blocked, true, true, 1,
       "gen: cannot rename " + rlo + sep + ".21.in.tmp' to " + rlo + sep + ".21.in': " + blocked,
       "gen: cannot rename x\u202Ey" + sep + ".21.in.tmp to x\u202Ey" + sep + ".21.in: " + blocked},
      {"x\u0085y", Blocked, true, false, 1,
       "gen: cannot rename " + nel + "\\.21.in.tmp' to " + nel + "\\.21.in': " + blocked,
       "gen: cannot rename x\u0085y\\.21.in.tmp to x\u0085y\\.21.in: " + blocked},
      {"cases", None, true, true, 1, enter + "'cases': " + missing, enter + "cases: " + missing},
      {"it's", None, true, true, 1, enter + "'it'\\''s': " + missing, enter + "it's: " + missing},
      {"café", None, true, true, 1, enter + "'café': " + missing, enter + "café: " + missing},
      {"\u011b", None, true, true, 1, enter + "'\u011b': " + missing, enter + "\u011b: " + missing},
      {"\u043a\u0435\u0439\u0441\u044b", None, true, true, 1,
       enter + "'\u043a\u0435\u0439\u0441\u044b': " + missing,
       enter + "\u043a\u0435\u0439\u0441\u044b: " + missing},
      {"e\u0301", None, true, true, 1, enter + "'e\u0301': " + missing,
       enter + "e\u0301: " + missing},
      {"a\x9b" "b", None, false, true, 1, enter + "'a'$'\\233''b': " + missing,
       enter + "a\x9b" "b: " + missing},
      {"a\xc2", None, false, true, 1, enter + "'a'$'\\302': " + missing,
       enter + "a\xc2: " + missing},
      {"\xc0\x80", None, false, true, 1, enter + "$'\\300\\200': " + missing,
       enter + "\xc0\x80: " + missing},
      {"\xe0\x80\x80", None, false, true, 1, enter + "$'\\340\\200\\200': " + missing,
       enter + "\xe0\x80\x80: " + missing},
      {"\xed\xa0\x80", None, false, true, 1, enter + "$'\\355\\240\\200': " + missing,
       enter + "\xed\xa0\x80: " + missing},
      {"\xf4\x90\x80\x80", None, false, true, 1,
       enter + "$'\\364\\220\\200\\200': " + missing, enter + "\xf4\x90\x80\x80: " + missing},
      {"\xf5", None, false, true, 1, enter + "$'\\365': " + missing, enter + "\xf5: " + missing},
  };
  runRows(
      cases, [](const auto& c) { return kWine ? c.onWine : c.onLinux; },
      [](const auto& c, Scratch& s) {
        s.args = {c.arg};
        if (c.made != None) fs::create_directory(s.dir / c.arg);
        if (c.made == Capped) s.fsize = golden(".20.in").size() - 1;
        if (c.made == Blocked) fs::create_directory(s.dir / c.arg / ".21.in");
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE("gen " + testing::PrintToString(c.arg));
        EXPECT_EQ(s.ended, c.ended) << s.err();
        EXPECT_EQ(s.out(), "");
        const Argv report = lines(s.err());
        EXPECT_EQ(report.size(), c.ended == 2 ? 2u : 1u) << s.err();
        const std::string line = report.empty() ? "" : report[0];
        for (size_t i = 0; i < line.size(); ++i) {
          const unsigned char b = line[i], next = i + 1 < line.size() ? line[i + 1] : 0;
          EXPECT_FALSE(b < 0x20 || b == 0x7f || (b == 0xc2 && next >= 0x80 && next <= 0x9f))
              << "a raw control character at byte " << i << ": " << line;
        }
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(shellWords(line), c.words.empty() ? spaced(c.raw) : c.words) << line;
        if (c.made == Capped) {
          EXPECT_EQ(s.names(c.arg), Names{});
        }
        if (c.made == Blocked) {
          EXPECT_EQ(s.names(c.arg), Names({".20.in", ".20.out", ".21.in", ".21.out"}));
        }
      });
}

// Windows' reasons reach the user in the user's language and script, as
// UTF-8 to a pipe and as text on a console, which shows it in any code
// page: under a Russian locale, Wine's words for a missing directory are
// Cyrillic, the same on both. Wine gives the program a console where its
// stderr is a terminal; the terminal's own sequences (the cursor's) are
// taken out before the text is compared, and a report longer than the
// program's buffer for it reaches the console whole. The POSIX build gives
// the C library's words, in the C locale, the same on both.
TEST_F(Run, ReasonsInTheUsersLanguage) {
  ASSERT_EQ(russianProblem(), "");
  // A plain name, and names whose report is longer than the program's
  // buffer for it, with a character across the buffer's end: of two bytes
  // (its first byte last in the buffer), of three (its first two), and of
  // four (its first three), after the 19 bytes of "gen: cannot enter '".
  // Wine's console shows every character beyond the BMP as two U+FFFD,
  // however it is given, so under Wine the four-byte one is compared on the
  // pipe only.
  const auto repeat = [](std::string head, const char* ch, int k) {
    while (k--) head += ch;
    return head;
  };
  const std::string names[] = {"nosuch", repeat("", "й", 3000), repeat("x", "测", 2000),
                               repeat("xx", "😀", 1500)};
  for (const std::string& name : names) {
    SCOPED_TRACE("gen " + name.substr(0, name.find_first_not_of('x') + 12));
    const bool beyondBmp = name.find("😀") != std::string::npos;
    std::string said[2];  // to a pipe, on a terminal
    for (int tty = 0; tty < 2; ++tty) {
      // A start that Wine could not make is made again in the area made
      // anew, with a new pipe or terminal.
      std::string got;
      Scratch s;
      s.args = {name};
      s.lang = "ru_RU.UTF-8";
      for (int starts = 1;; ++starts) {
        if (starts > 1) s.renew();
        int p[2] = {-1, -1};
        if (tty) {
          p[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
          ASSERT_GE(p[0], 0) << sysErr("posix_openpt");
          ASSERT_EQ(grantpt(p[0]) | unlockpt(p[0]), 0) << sysErr("grantpt");
          p[1] = open(ptsname(p[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
          // Wide enough that the console wraps no line of the report.
          const winsize ws{50, 30000, 0, 0};
          ASSERT_EQ(ioctl(p[0], TIOCSWINSZ, &ws), 0) << sysErr("ioctl");
        } else {
          ASSERT_EQ(pipe2(p, O_CLOEXEC), 0) << sysErr("pipe2");
        }
        ASSERT_GE(p[1], 0) << sysErr("open");
        s.errTo = p[1];
        const pid_t gen = s.start();
        close(p[1]);
        got = drain(p[0]);
        const int ended = reap(gen);
        if (wineAgain(starts, ended, got, s.dir, nullptr)) continue;
        EXPECT_EQ(ended, 1);
        break;
      }
      // The terminal's sequences: ESC [ ... final byte, ESC ] ... BEL, and
      // ESC with one more character; and its carriage returns.
      got = std::regex_replace(
          got, std::regex("\x1b\\[[0-?]*[ -/]*[@-~]|\x1b\\][^\x07]*\x07|\x1b."), "");
      // On the pipe the report's one line ends as the platform's text mode
      // ends it (CR LF on Windows), with no other carriage return.
      if (!tty) {
        EXPECT_EQ(std::count(got.begin(), got.end(), '\r'), kWine ? 1 : 0) << got;
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), kEol.size())), kEol);
      }
      got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
      said[tty] = got;
    }
    if (!(kWine && beyondBmp)) {
      EXPECT_EQ(said[1], said[0]) << "not the same on a terminal";
    }
    const std::string head = "gen: cannot enter '" + name + "': ";
    ASSERT_EQ(said[0].substr(0, head.size()), head);
    ASSERT_EQ(said[0].back(), '\n');
    const std::string reason = said[0].substr(head.size(), said[0].size() - head.size() - 1);
    SCOPED_TRACE("the reason: " + reason);
    if (!kWine) {
      EXPECT_TRUE(reason == "No such file or directory" || reason == "File name too long");
      continue;
    }
    // Cyrillic letters (U+0400 to U+04FF) are D0 to D3 and a continuation
    // byte in UTF-8; anything else must be ASCII.
    int cyrillic = 0;
    for (size_t i = 0; i < reason.size(); ++i) {
      const unsigned char b = reason[i];
      if (b < 0x80) continue;
      const bool ok = b >= 0xD0 && b <= 0xD3 && i + 1 < reason.size() &&
                      (static_cast<unsigned char>(reason[i + 1]) & 0xC0) == 0x80;
      ASSERT_TRUE(ok) << "not Cyrillic in UTF-8 at byte " << i;
      ++cyrillic;
      ++i;
    }
    EXPECT_GT(cyrillic, 3) << "not in Russian";
  }
}

// Whatever memory is left, a failure is reported: from the smallest cap on
// the address space at which the program starts (its help runs), through
// the caps above it in steps of 8 KiB over 4 MiB, a run whose first write
// fails (under a file-size cap of 0) exits 1 with its one line, through a
// pipe, as the cap would cut it in a file, and leaves no temporary.
// AddressSanitizer reserves its shadow memory at the start, beyond any
// such cap, and Wine reserves ranges of its own around the program's, so
// the test runs in a plain native build only.
#if defined(__SANITIZE_ADDRESS__)
#define GEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GEN_ASAN 1
#endif
#endif
TEST_F(Run, FailureUnderAnyMemoryCapIsReported) {
#ifdef GEN_ASAN
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a cap";
#endif
  if (kWine) GTEST_SKIP() << "Wine's own reservations, not the program's, meet the cap";
  const auto helps = [](rlim_t kib) {
    Scratch s;
    s.args = {"--help"};
    s.vsize = kib << 10;
    return s.run() == 0 && s.out().compare(0, 16, "Usage: gen [DIR]") == 0;
  };
  rlim_t lo = 256, hi = 1 << 20;  // KiB
  ASSERT_FALSE(helps(lo));
  ASSERT_TRUE(helps(hi));
  while (hi - lo > 1) (helps((lo + hi) / 2) ? hi : lo) = (lo + hi) / 2;
  std::deque<Scratch> ss(512);
  std::vector<int> readers(ss.size(), -1);
  for (size_t i = 0; i < ss.size(); ++i) {
    Scratch& s = ss[i];
    fs::create_directory(s.dir / "d");
    s.args = {"d"};
    s.vsize = (hi + 8 * i) << 10;
    s.prep = [] {
      rlimit r{0, 0};
      return setrlimit(RLIMIT_FSIZE, &r) ? sysErr("setrlimit") : "";
    };
  }
  runAll(
      ss,
      [&](size_t i) {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0) << sysErr("pipe2");
        readers[i] = p[0];
        ss[i].errTo = p[1];
      },
      [&](size_t i) { close(ss[i].errTo); });
  for (size_t i = 0; i < ss.size(); ++i) {
    SCOPED_TRACE("a cap of " + std::to_string(hi + 8 * i) + " KiB");
    const std::string got = drain(readers[i]);
    EXPECT_EQ(ss[i].ended, 1) << got;
    EXPECT_EQ(got, "gen: cannot write 'd/.20.in.tmp': File too large\n");
    EXPECT_EQ(ss[i].names("d"), Names{});
  }
}

// The fewest descriptors a run needs, natively, is five: the three standard
// ones, the directory's for its lock and syncs, and one for the file or the
// null device that is to take stdout's place, opened before the one there
// is let go. So it writes its six cases with descriptors 0 to 4 allowed,
// and with one fewer it stops at its first create, says so, and leaves
// every earlier file as it was; a run that kept a descriptor of the null
// device's each time would stop at that create under five too. Under Wine the cap would count Wine's own
// descriptors (its server's connection, its loader's), not the program's.
TEST_F(Run, FewestDescriptorsSuffice) {
  if (kWine) GTEST_SKIP() << "under Wine the cap counts Wine's own descriptors";
  const struct {
    rlim_t nofile;
    int ended;
    std::string report;
  } cases[] = {
      {5, 0, ""},
      {4, 1, "gen: cannot create '.20.in.tmp': Too many open files\n"},
  };
  runRows(
      cases, [](const auto&) { return true; },
      [](const auto& c, Scratch& s) {
        s.nofile = c.nofile;
        s.fillOld();
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE("descriptors below " + std::to_string(c.nofile));
        EXPECT_EQ(s.ended, c.ended) << s.err();
        EXPECT_EQ(s.err(), c.report);
        EXPECT_EQ(s.names(), kSix);
        for (const auto& name : kSix)
          EXPECT_EQ(slurp(s.dir / name), c.ended ? old(name) : golden(name)) << name;
      });
}

// A directory in the way of a final name: the run says which, stops, and
// leaves case 20 whole, no temporary, and never an input file without its
// answer (the answer is placed first). Under Wine a directory is not taken
// for a held file, nor, where it is read-only, for a read-only file to make
// writable: the relay trace shows a single move onto it, and it keeps its
// mode. A report that nobody reads still ends the run with exit 1, cleaned
// up.
TEST_F(Run, BlockedNameStopsWithEarlierCasesIntact) {
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
  struct {
    const char* blocked;
    Names whole;  // final files the run leaves complete
    bool deaf;    // nobody reads the report: the run still exits 1
    fs::perms mode;
  } cases[] = {
      {".21.in", {".20.in", ".20.out", ".21.out"}, false, fs::perms::owner_all},
      {".21.out", {".20.in", ".20.out"}, false, fs::perms::owner_all},
      {".21.out", {".20.in", ".20.out"}, true, fs::perms::owner_all},
      {".21.out", {".20.in", ".20.out"}, false, readOnly},
  };
  std::deque<Scratch> ss(std::size(cases));
  for (size_t i = 0; i < ss.size(); ++i)
    ss[i].setUp = [&c = cases[i]](Scratch& s) {
      fs::create_directory(s.dir / c.blocked);
      fs::permissions(s.dir / c.blocked, c.mode);
      s.relay = kWine && !c.deaf;
      s.deaf = c.deaf;
    };
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const auto& c = cases[i];
    const Scratch& s = ss[i];
    SCOPED_TRACE(std::string(c.blocked) + (c.deaf ? ", nobody reading stderr" : "") +
                 (c.mode == readOnly ? ", read-only" : ""));
    EXPECT_EQ(s.ended, 1) << s.err();
    if (!c.deaf)
      expectReport(s,
                   std::string("gen: cannot rename '") + c.blocked + ".tmp' to '" + c.blocked + "': ");
    Names left = c.whole;
    left.insert(c.blocked);
    EXPECT_EQ(s.names(), left);
    EXPECT_TRUE(fs::is_directory(s.dir / c.blocked));
    EXPECT_EQ(fs::status(s.dir / c.blocked).permissions() & fs::perms::owner_all, c.mode);
    expectGolden(s.dir, c.whole);
    if (s.relay) {
      const auto moves = s.relayed("MoveFileExA");
      EXPECT_EQ(std::count_if(moves.begin(), moves.end(),
                              [&](const Argv& a) { return a.size() > 1 && a[1] == c.blocked; }),
                1);
    }
  }
}

// A report that cannot be delivered at once, to a full pipe whose reader
// stays open, is sent after the cleanup: while the run waits on it, no
// temporary of its own stands, and a kill then would leave none. A
// directory in the way of .21.in fails the run; the test waits until the
// kernel shows the run writing to the pipe, then reads it. So too for a
// report longer than the program's buffer for it, under a directory of ten
// levels of 250 characters: natively only, as Windows' working directory
// takes no such name.
TEST_F(Run, ReportThatMustWaitComesAfterTheCleanup) {
  std::string deep;
  for (int i = 0; i < 10; ++i) deep += (i ? "/" : "") + std::string(250, char('a' + i));
  for (const std::string& d : {std::string(), deep}) {
    if (kWine && !d.empty()) continue;
    SCOPED_TRACE(d.empty() ? "in the working directory" : "under ten levels of 250");
    // A start that Wine could not make is made again in the area made
    // anew, with a new pipe.
    Scratch s;
    const std::string at = d.empty() ? "" : d + "/";
    s.setUp = [&](Scratch& s) { fs::create_directories(s.dir / at / ".21.in"); };
    if (!d.empty()) s.args = {d};
    s.ready();
    for (int starts = 1;; ++starts) {
      if (starts > 1) s.renew();
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0) << sysErr("pipe2");
      // Filled without blocking; the flag belongs to the pipe's open file,
      // which the run shares, so it is cleared again first.
      const int flags = fcntl(p[1], F_GETFL);
      ASSERT_EQ(fcntl(p[1], F_SETFL, flags | O_NONBLOCK), 0) << sysErr("fcntl");
      size_t filled = 0;
      for (size_t chunk : {4096, 1}) {
        const std::string x(chunk, 'x');
        for (ssize_t k; (k = write(p[1], x.data(), chunk)) > 0;) filled += size_t(k);
      }
      ASSERT_EQ(errno, EAGAIN) << sysErr("write");
      ASSERT_EQ(fcntl(p[1], F_SETFL, flags), 0) << sysErr("fcntl");
      s.errTo = p[1];
      const pid_t gen = s.start();
      close(p[1]);
      struct stat st {};
      ASSERT_EQ(fstat(p[0], &st), 0) << sysErr("fstat");
      // Until the run writes to the full pipe, or ends without it; what
      // the directory then holds.
      bool waiting = false;
      int ended = -1;
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!(waiting = writingTo(st.st_ino)) && !over(gen, ended) &&
             std::chrono::steady_clock::now() < until)
        usleep(1000);
      const Names meanwhile = s.names(d);
      if (!waiting && !over(gen, ended)) {
        ADD_FAILURE() << "the run neither wrote to the pipe nor ended within 2 minutes; its "
                      << "threads are in " << testing::PrintToString(callsIn(gen));
        kill(gen, SIGKILL);
      }
      const std::string got = drain(p[0]);
      ASSERT_GE(got.size(), filled);
      const std::string said = got.substr(filled);
      ended = reap(gen);
      if (wineAgain(starts, ended, said, s.dir, nullptr)) continue;
      EXPECT_TRUE(waiting) << "the run ended (" << ended << ") without waiting on the pipe; it "
                           << "said:\n" << said;
      if (waiting) {
        EXPECT_EQ(meanwhile, Names({".20.in", ".20.out", ".21.in", ".21.out"}));
      }
      EXPECT_EQ(ended, 1);
      EXPECT_EQ(s.out(), "");
      const std::string line = "gen: cannot rename '" + at + ".21.in.tmp' to '" + at +
                               ".21.in': " + reason::isDir;
      ASSERT_TRUE(d.empty() || line.size() > 4096) << "not longer than the buffer";
      EXPECT_EQ(lines(said), Argv{line});
      break;
    }
  }
}

// Whatever stands at a temporary's name must not redirect the write: the
// name is cleared (a link itself, never its target) and the file created
// afresh. A directory is kept and reported, and the run then removes only
// the temporaries it made: a stale file at a later temporary's name is not
// one of them. A link to a directory is a link, and goes. Windows has no
// FIFOs, and Wine shows a Unix symlink to a Windows program as its target
// (deleting the name deletes the target), so the symlink and FIFO rows run
// natively only.
TEST_F(Run, WhatStandsAtATemporaryIsNotFollowed) {
  struct {
    Kind kind;
    const char* name;
    bool onWine;
    int ended;
    Names left;         // what the working directory holds afterwards
    const char* stale;  // a stale file planted beside it, which must stay
  } cases[] = {
      {Symlink, ".20.in.tmp", false, 0, kSix, nullptr},
      {DirSymlink, ".22.in.tmp", false, 0, kSix, nullptr},
      {Dangling, ".20.out.tmp", false, 0, kSix, nullptr},
      {Hardlink, ".21.in.tmp", true, 0, kSix, nullptr},
      {Fifo, ".21.out.tmp", false, 0, kSix, nullptr},
      {Dir, ".20.out.tmp", true, 1, {".20.out.tmp"}, nullptr},  // its .20.in.tmp removed
      {Dir, ".21.in.tmp", true, 1, {".20.in", ".20.out", ".21.in.tmp", ".21.out.tmp"},
       ".21.out.tmp"},
  };
  runRows(
      cases, [](const auto& c) { return !kWine || c.onWine; },
      [](const auto& c, Scratch& s) {
        plant(c.kind, s.dir / c.name, s.root / "o");
        if (c.stale) spill(s.dir / c.stale, "stale");
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE(std::string(kKindName[c.kind]) + " at " + c.name);
        expectOutsideIntact(s.root / "o");
        EXPECT_EQ(s.ended, c.ended) << s.err();
        if (c.ended) {
          EXPECT_EQ(s.out(), "");
          EXPECT_EQ(lines(s.err()),
                    Argv{std::string("gen: cannot create '") + c.name + "': " + reason::dirAtTemp});
          EXPECT_EQ(typeAt(s.dir / c.name), "directory");
        } else {
          EXPECT_EQ(s.err(), "");
        }
        EXPECT_EQ(s.names(), c.left);
        if (c.stale) {
          EXPECT_EQ(slurp(s.dir / c.stale), "stale") << "removed " << c.stale;
        }
        expectGoldenAmong(s.dir, c.left);
      });
}

// A write that fails on one temporary: the run must say which and give the
// C runtime's reason for it, and no partial file may stand under a final
// name, nor any temporary be left. Writes fail under a cap on file size one
// byte short of the golden .20.in, then of .21.in (in the line ends of the
// program under test). The run must end in its own report, exit 1, even
// where nobody reads stderr, with its cleanup done.
TEST_F(Run, FailedWriteLeavesNoPartialFile) {
  const rlim_t in20 = golden(".20.in").size(), in21 = golden(".21.in").size();
  ASSERT_LT(in20, in21) << "case 20 must fit under the second cap";
  // The reason as glibc words it, and as Wine's C runtime does: the write
  // that the limit cuts short keeps no Windows error there.
  const std::string& why = reason::tooBig;
  struct {
    rlim_t cap;
    const char* failing;
    Names left;
    bool deaf;
  } cases[] = {
      {in20 - 1, ".20.in.tmp", {}, false},
      {in21 - 1, ".21.in.tmp", {".20.in", ".20.out"}, false},
      {in21 - 1, ".21.in.tmp", {".20.in", ".20.out"}, true},
  };
  std::deque<Scratch> ss(std::size(cases));
  for (size_t i = 0; i < ss.size(); ++i) {
    ss[i].fsize = cases[i].cap;
    ss[i].deaf = cases[i].deaf;
  }
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const auto& c = cases[i];
    const Scratch& s = ss[i];
    SCOPED_TRACE(std::string(c.failing) + (c.deaf ? ", nobody reading stderr" : ""));
    EXPECT_EQ(s.ended, 1) << s.err();
    if (!c.deaf) expectReport(s, std::string("gen: cannot write '") + c.failing + "': " + why);
    EXPECT_EQ(s.names(), c.left);
    expectGolden(s.dir, c.left);
  }
}

// A directory that its user may write and search but not read (mode 0300, a
// drop box) cannot be opened for its sync. The run skips that sync and still
// writes all six cases. Windows has no directory sync, so there is nothing
// to skip there (and Wine runs only for the owner of its prefix).
TEST_F(Run, UnreadableDirectoryStillGetsItsCases) {
  if (kWine) GTEST_SKIP() << "Windows has no directory sync";
  Scratch s;
  s.stranger = true;
  EXPECT_EQ(s.run(), 0) << s.err();
  EXPECT_EQ(s.err(), "");
  fs::permissions(s.dir, fs::perms::owner_all);  // so that the test may list it
  EXPECT_EQ(s.names(), kSix);
  expectGolden(s.dir, kSix);
}

// A name that another program holds open. Natively nothing is shared or
// locked: the run is not delayed, however long the hold, and the holder goes
// on reading the old file. On Windows the same rule holds at every step
// that meets a held name: the clearing of a stale temporary (held, as a
// scanner may, with all sharing but deletion), the create at a name whose
// removal is pending (held with all sharing, so that the removal succeeds
// but the name stays until the holder lets go), and the move onto a final
// name. Each is waited for about 4 s; a hold that ends within that costs
// only time, and one that outlasts it (held until the run has reported)
// fails the run with the reason in Windows' words. A read-only final name
// that stays held is made writable for each try and read-only again after
// it, so that it is left as it was.
TEST_F(Run, HeldNameIsWaitedFor) {
  if (!kWine) {
    Scratch s;
    s.fillOld();
    std::ifstream held(s.dir / ".20.out", std::ios::binary);
    EXPECT_EQ(s.run(), 0) << s.err();
    expectGolden(s.dir, kSix);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), old(".20.out"));
    return;
  }
  const char *moved = "Call KERNEL32.MoveFileExA(", *removed = "Ret  KERNEL32.DeleteFileA";
  const char* const refused = "gen: cannot rename '.20.out.tmp' to '.20.out': ";
  runHeld({
      held([&](Held& h) {
        h.name = ".20.out", h.share = "none", h.text = moved, h.ms = 300;
        h.fresh = kSix;
      }),
      held([&](Held& h) {
        h.name = ".20.out", h.share = "none", h.text = "gen: cannot rename";
        h.ended = 1, h.report = refused, h.tries = 13;
      }),
      held([&](Held& h) {
        h.name = ".20.out", h.readOnly = true, h.share = "none", h.text = "gen: cannot rename";
        h.ended = 1, h.report = refused, h.tries = 26;
      }),
      held([&](Held& h) {
        h.name = ".20.in.tmp", h.stale = true, h.share = "rw", h.text = removed, h.ms = 300;
        h.fresh = kSix;
      }),
      held([&](Held& h) {
        h.name = ".20.in.tmp", h.stale = true, h.share = "rw", h.text = "gen: cannot remove";
        h.ended = 1, h.report = "gen: cannot remove '.20.in.tmp': ", h.stays = true, h.tries = 13;
      }),
      held([&](Held& h) {
        h.name = ".20.in.tmp", h.stale = true, h.share = "rwd", h.text = removed, h.ms = 1000;
        h.fresh = kSix;
      }),
  });
}

#if GEN_HAVE_STRACE
// A link put back at a temporary's name after its clearing (strace fakes
// the first removal on the name, and only that one) meets the exclusive
// create, which refuses it. The run then leaves the link alone: it is not
// the run's own. Wine shows a Unix symlink to a Windows program as its
// target, so under Wine the link is a hard link only.
TEST_F(Traced, LinkThatOutlastsTheClearingIsRefused) {
  for (Kind kind : {Symlink, Hardlink}) {
    if (kWine && kind == Symlink) continue;
    SCOPED_TRACE(kKindName[kind]);
    Scratch s;
    const fs::path at = s.dir / ".21.in.tmp", outside = s.root / "o";
    s.setUp = [&](Scratch&) { plant(kind, at, outside); };
    inject(s, traced(s, {".21.in.tmp"}, s.root / "trace", {"unlink,unlinkat:retval=0:when=1"},
                     "trace=unlink,unlinkat"));
    EXPECT_EQ(s.run(), 1) << s.err();
    expectReport(s, "gen: cannot create '.21.in.tmp': File exists");
    expectOutsideIntact(outside);
    if (kind == Symlink) {
      EXPECT_EQ(typeAt(at), "symbolic link");
    } else {
      EXPECT_TRUE(fs::exists(at) && fs::equivalent(at, outside / "f")) << "the link is gone";
    }
    EXPECT_EQ(s.names(), Names({".20.in", ".20.out", ".21.in.tmp"}));
    expectGolden(s.dir, {".20.in", ".20.out"});
  }
}

// A directory that appears at a temporary's name between the look at the
// name and its removal is not removed: the run reports it and stops. strace
// stops the program right after it found a stale file at .21.in.tmp; the
// test puts a directory in its place and lets the program go on. Under Wine
// the look is the program's own (a stat, a stat of the link, and a read of
// its DOS attributes, by the name under the prefix's drive Z:), and it is
// told the refusal in Windows' words.
TEST_F(Traced, DirectoryThatAppearsAtTheClearingIsKept) {
  Scratch s;
  const fs::path at = s.dir / ".21.in.tmp";
  s.setUp = [&](Scratch&) { spill(at, "stale"); };
  if (kWine) {
    s.wrap = traced(s, {".21.in.tmp", underZ(at)}, s.root / "trace",
                    {"getxattr:signal=STOP:when=1"},
                    "trace=newfstatat,getxattr");
  } else {
    s.wrap = traced(s, {".21.in.tmp"}, s.root / "trace",
                    {"newfstatat,?lstat,?statx:signal=STOP:when=1"},
                    "trace=newfstatat,?lstat,?statx,unlink,unlinkat");
  }
  const int ended = runStopped(s, "its look at the name", [&] {
    fs::remove(at);
    fs::create_directory(at);
  });
  EXPECT_EQ(ended, 1) << s.err();
  expectReport(s, "gen: cannot remove '.21.in.tmp': " + reason::isDir + (kWine ? "" : "\n"));
  EXPECT_EQ(typeAt(at), "directory");
  EXPECT_EQ(s.names(), Names({".20.in", ".20.out", ".21.in.tmp"}));
  expectGolden(s.dir, {".20.in", ".20.out"});
}

// The run's own fresh temporary, held by another program from the moment
// strace stops the run before its first move, when both of case 20's
// temporaries are closed. Natively nothing is locked: the run writes all
// six cases, and the holder reads the new input file. On Windows the move
// onto .20.in waits about 4 s and gives up; the cleanup then waits for the
// held temporary as long again, and removes it once the holder lets go (300
// ms after the cleanup's first try) or, where the hold outlasts the run,
// reports it on a line of its own and leaves it.
TEST_F(Traced, HeldOwnTemporaryIsWaitedFor) {
  if (!kWine) {
    Scratch s;
    s.setUp = [](Scratch& s) { s.fillOld(); };
    s.wrap = stopAtFirstMove(s);
    std::ifstream held;
    const int ended =
        runStopped(s, "its first move", [&] { held.open(s.dir / ".20.in.tmp", std::ios::binary); });
    EXPECT_EQ(ended, 0) << s.err();
    EXPECT_EQ(s.err(), "");
    EXPECT_EQ(s.names(), kSix);
    expectGolden(s.dir, kSix);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), golden(".20.in"));
    return;
  }
  const char* const refused = "gen: cannot rename '.20.in.tmp' to '.20.in': ";
  runHeld({held([&](Held& h) {
             h.name = ".20.in.tmp", h.own = true, h.share = "none";
             h.text = "Call KERNEL32.DeleteFileA(", h.ms = 300;
             h.ended = 1, h.report = refused, h.fresh = {".20.out"}, h.tries = 13;
           }),
           held([&](Held& h) {
             h.name = ".20.in.tmp", h.own = true, h.share = "none", h.text = "gen: cannot remove";
             h.ended = 1, h.report = refused, h.leftOver = true, h.fresh = {".20.out"};
             h.stays = true, h.tries = 13;
           })},
          stopAtFirstMove);
}

// One run at a time in a directory, for the whole of a run. Run A is
// stopped with case t's temporaries written and neither renamed: in case 20,
// and in case 22, after two syncs of its directory (natively at the sync of
// the case's .out.tmp, under Wine just before its first move). A starts with
// all its standard descriptors open, without stdout, or without all three.
// A second run there, in it or naming it by its absolute path, is refused
// with one line and exit 1, and touches nothing: A's files keep their
// identity and contents. A run into another directory goes on at once. A,
// let go, ends as if alone; killed instead, it leaves neither its lock nor
// any name of one: the next run there writes all six cases, clearing A's
// temporaries. Under Wine that holds too where another program has the
// lock's name open when A is killed, as a run that starts at that moment
// has before it waits: Windows then keeps A's mutex, abandoned, and the
// next run takes it. Rows run side by side, as many as there are cores. A
// second run that waits for the lock instead of refusing is killed after 2
// minutes, and fails the row.
TEST_F(Traced, SecondRunInADirectoryIsRefused) {
  enum End { LetGo, Killed, KilledNamed };
  const char* const endName[] = {"let go", "killed", "killed, its lock's name held"};
  struct Row {
    int t;
    std::vector<int> closed;
    End end;
  };
  std::vector<Row> rows;
  // Wine puts its own server's descriptors on two or three closed standard
  // ones, so under Wine one at most is closed (see CommandLine).
  const std::vector<int> closings[] = {{}, {1}, {0, 1, 2}};
  for (int t : {20, 22})
    for (const auto& closed : closings)
      for (End end : {LetGo, Killed})
        if (!kWine || closed.size() <= 1) rows.push_back({t, closed, end});
  if (kWine) rows.push_back({22, {}, KilledNamed});
  const std::string busy = ": another run is writing there";
  const size_t batch = std::max<size_t>(2, cores());
  for (size_t from = 0; from < rows.size(); from += batch) {
    const size_t k = std::min(batch, rows.size() - from);
    std::deque<Scratch> as(k), bs(3 * k);
    std::vector<pid_t> tracers(k, -1), gens(k, -1), holders(k, -1);
    std::vector<std::string> what(k);
    std::vector<std::map<std::string, Seen>> before(k);
    for (size_t i = 0; i < k; ++i) {
      const Row& r = rows[from + i];
      what[i] = "A stopped in case " + std::to_string(r.t) + ", " + endName[r.end] + ", started" +
                closedText(r.closed);
      SCOPED_TRACE(what[i]);
      Scratch& a = as[i];
      const std::string tmp = "." + std::to_string(r.t) + ".out.tmp";
      a.wrap = kWine ? stopAtMove(a, r.t)
                     : traced(a, {tmp}, a.root / "trace", {"fsync:signal=STOP:when=1"},
                              "trace=fsync");
      a.closed = r.closed;
      gens[i] = startStopped(a, tracers[i], "the case's temporaries");
      if (gens[i] < 0) {  // reported; let the ones stopped before go
        for (size_t j = 0; j < i; ++j) {
          kill(gens[j], SIGKILL);
          reap(tracers[j]);
        }
        return;
      }
      Names atStop = {"." + std::to_string(r.t) + ".in.tmp", tmp};
      for (int done = 20; done < r.t; ++done)
        for (const char* ext : {".in", ".out"}) atStop.insert("." + std::to_string(done) + ext);
      EXPECT_EQ(a.names(), atStop);
      before[i] = seen(a.dir);
      bs[3 * i].dir = a.dir;
      bs[3 * i + 1].args = {fromRoot(a.dir)};
      // A refused run ends at once; one that waits for the lock fails here.
      bs[3 * i].limit = bs[3 * i + 1].limit = std::chrono::minutes(2);
    }
    runAll(bs);
    std::deque<Scratch> cs;
    for (size_t i = 0; i < k; ++i) {
      const Row& r = rows[from + i];
      SCOPED_TRACE(what[i]);
      for (size_t j = 0; j < 2; ++j) {
        const Scratch& b = bs[3 * i + j];
        SCOPED_TRACE(j ? "by its absolute path" : "in it");
        EXPECT_EQ(b.ended, 1) << b.err();
        EXPECT_EQ(b.out(), "");
        EXPECT_EQ(lines(b.err()), Argv{"gen: cannot lock '" + (j ? b.args[0] : ".") + "'" + busy});
      }
      EXPECT_TRUE(seen(as[i].dir) == before[i]) << "a refused run touched the directory";
      EXPECT_EQ(bs[3 * i + 2].ended, 0) << bs[3 * i + 2].err();
      expectGolden(bs[3 * i + 2].dir, kSix);
      if (r.end == KilledNamed) {
        holders[i] = startHolder(as[i], ".", "mutex", 0, "go", "go");
        awaitHold(as[i]);
      }
      EXPECT_EQ(kill(gens[i], r.end == LetGo ? SIGCONT : SIGKILL), 0) << sysErr("kill");
      EXPECT_EQ(reap(tracers[i]), r.end == LetGo ? 0 : 128 + SIGKILL) << as[i].err();
      if (r.end != LetGo) cs.emplace_back().dir = as[i].dir;
    }
    runAll(cs);
    for (size_t i = 0, c = 0; i < k; ++i) {
      const Row& r = rows[from + i];
      SCOPED_TRACE(what[i]);
      if (r.end == LetGo) {
        EXPECT_EQ(as[i].err(), "");
      } else {
        EXPECT_EQ(cs[c].ended, 0) << cs[c].err();
        EXPECT_EQ(cs[c].err(), "");
        ++c;
      }
      if (holders[i] > 0) {
        spill(as[i].root / "go", "go");
        EXPECT_EQ(reap(holders[i]), 0) << "the holder did not open the lock's mutex";
      }
      EXPECT_EQ(as[i].names(), kSix);
      expectGolden(as[i].dir, kSix);
    }
    // Every run of this batch has ended; the next batches would fail alike,
    // each after its bounded wait.
    if (HasFailure()) return;
  }
}

// A temporary that is gone when the cleanup comes to remove it gets no
// line: the report says only what stays. A directory in the way of .20.out
// fails the first move; strace stops the run just before it, and the test
// removes .20.in.tmp meanwhile.
TEST_F(Traced, TemporaryGoneBeforeTheCleanupGetsNoLine) {
  Scratch s;
  s.setUp = [](Scratch& s) { fs::create_directory(s.dir / ".20.out"); };
  s.wrap = stopAtFirstMove(s);
  const int ended =
      runStopped(s, "its first move", [&] { EXPECT_TRUE(fs::remove(s.dir / ".20.in.tmp")); });
  EXPECT_EQ(ended, 1) << s.err();
  expectReport(s, "gen: cannot rename '.20.out.tmp' to '.20.out': ");
  EXPECT_EQ(s.names(), Names({".20.out"}));
}

// The first line of a report carries its own step's reason, whatever the
// cleanup meets after it: the words for a refused move are not overwritten
// by those for a refused removal (Windows' words come from one buffer). A
// directory in the way of .20.out fails the first move, and the cleanup
// cannot remove .20.in.tmp. Natively strace refuses that removal; under
// Wine another program holds the file, sharing nothing, from the moment
// strace stops the run just before the move until the run has reported.
TEST_F(Traced, FirstLineKeepsItsOwnReason) {
  Scratch s;
  s.setUp = [](Scratch& s) { fs::create_directory(s.dir / ".20.out"); };
  if (!kWine) {
    s.wrap = traced(s, {".20.in.tmp"}, s.root / "trace", {"unlink,unlinkat:error=EPERM:when=1"},
                    "trace=unlink,unlinkat");
    EXPECT_EQ(s.run(), 1) << s.err();
    EXPECT_EQ(s.out(), "");
    EXPECT_EQ(lines(s.err()), Argv({"gen: cannot rename '.20.out.tmp' to '.20.out': Is a directory",
                                    "gen: cannot remove '.20.in.tmp': Operation not permitted"}));
    EXPECT_EQ(s.names(), Names({".20.out", ".20.in.tmp"}));
    return;
  }
  ASSERT_FALSE(kHold.empty()) << "GEN_HOLD must name the holding program";
  s.wrap = stopAtFirstMove(s);
  pid_t holder = -1;
  const int ended = runStopped(s, "its first move", [&] {
    holder = startHolder(s, ".20.in.tmp", "none", 0, "gen: cannot remove");
    awaitHold(s);
  });
  EXPECT_EQ(ended, 1) << s.err();
  EXPECT_EQ(reap(holder), 0) << "the holder did not let go in time";
  const Argv report = lines(s.err());
  ASSERT_EQ(report.size(), 2u) << s.err();
  EXPECT_EQ(report[0], "gen: cannot rename '.20.out.tmp' to '.20.out': Access denied.");
  const std::string head = "gen: cannot remove '.20.in.tmp': ";
  EXPECT_EQ(report[1].substr(0, head.size()), head);
  EXPECT_TRUE(heldWords(report[1].substr(std::min(head.size(), report[1].size())))) << report[1];
  EXPECT_EQ(s.names(), Names({".20.out", ".20.in.tmp"}));
}

// A run started without some of its standard descriptors keeps a descriptor
// of its own on its directory, above them, for the whole run: strace shows
// it opened on "." before any file work, locked, and synced after each
// case's two renames. Under Wine the run locks no descriptor and syncs no
// directory; its runs without them are rows of CommandLine and
// SecondRunInADirectoryIsRefused.
TEST_F(Traced, ClosedStandardDescriptorsLeaveTheDirectoryItsOwn) {
  if (kWine) GTEST_SKIP() << "Windows locks no descriptor and has no directory sync";
  const std::vector<int> closings[] = {{0}, {1}, {2}, {0, 1}, {0, 1, 2}};
  std::deque<Scratch> ss(std::size(closings));
  Argv names = twelve();
  names.push_back(".");
  for (size_t i = 0; i < ss.size(); ++i) {
    ss[i].closed = closings[i];
    ss[i].wrap = traced(ss[i], names, ss[i].root / "trace", {},
                        "trace=openat,flock,fsync,?rename,renameat,renameat2");
  }
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const Scratch& s = ss[i];
    SCOPED_TRACE("gen" + closedText(closings[i]));
    EXPECT_EQ(s.ended, 0) << s.err();
    EXPECT_EQ(s.err(), "");
    EXPECT_EQ(s.names(), kSix);
    expectGolden(s.dir, kSix);
    const std::vector<Call> log = calls(s.root / "trace");
    ASSERT_FALSE(log.empty()) << "strace saw no file work";
    ASSERT_TRUE(log[0].name == "openat" && log[0].path == ".") << "opened first: " << log[0];
    const std::string dir = log[0].ret;
    EXPECT_GT(std::stoi(dir), 2) << "the directory's descriptor stands on a standard one";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const Call& c) {
                              return c.name == "flock" && c.arg == dir && c.ret == "0";
                            }),
              1);
    EXPECT_EQ(syncsAfterRenames(log), 3) << "the directory is not synced after each case's renames";
  }
}

// The null device is only ever opened, never created or truncated: strace
// shows no open of it asking for either, with all standard descriptors open
// and with all three closed. In a mount namespace of the test's own, the
// run meets whatever stands at its name, and never waits on it. Where the
// device is missing (an empty directory over /dev), the run stops before it
// writes anything, with its reason, and creates nothing there; under a DIR
// operand it neither enters nor locks DIR (strace shows no chdir and no
// flock); the command line is read before that, so that with the device
// missing and stdin closed, help is still printed (exit 0) and a wrong
// option refused (exit 2). Where a regular file stands at its name, the run leaves that file
// as it was: writing its six cases, and failing with its stderr closed,
// when a report on a descriptor of that file's would change it. Where a
// FIFO stands there, with 0, 1 or 2 closed, the run writes its six cases
// within minutes. A regular file there under a read lease of the test's
// own is opened without breaking the lease (a write open would wait out the
// kernel's lease-break time, 45 s by default, and end it); under a write
// lease, which any open would have to wait for, the run stops at once with
// the reason, before it enters DIR. Under Wine the null device is Wine's
// own, with no name on disk, so the test runs natively only.
TEST_F(Traced, NullDeviceIsOnlyOpened) {
  if (kWine) GTEST_SKIP() << "Wine's null device has no name on disk";
  std::deque<Scratch> ss(2);
  ss[1].closed = {0, 1, 2};
  for (Scratch& s : ss)
    s.wrap = traced(s, {"/dev/null"}, s.root / "trace", {}, "trace=?open,openat,?creat");
  runAll(ss);
  for (const Scratch& s : ss) {
    SCOPED_TRACE(s.closed.empty() ? "all open" : "0 1 2 closed");
    EXPECT_EQ(s.ended, 0) << s.err();
    EXPECT_EQ(s.names(), kSix);
    const std::string log = slurp(s.root / "trace");
    EXPECT_NE(log.find("/dev/null"), std::string::npos) << "never opened";
    for (const auto& line : lines(log))
      for (const char* asked : {"O_CREAT", "O_TRUNC", "creat("})
        EXPECT_EQ(line.find(asked), std::string::npos) << line;
    // Once for each closed descriptor, once before DIR, and then only where
    // stdout leaves a file: after each case's input and after its answer.
    const Argv all = lines(log);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.find("\"/dev/null\"") != l.npos; }),
              long(s.closed.size()) + 1 + 3 * 2)
        << log;
  }
  // Between files stdout rests on the device: stopped before the first
  // case's first move and the last's, when both of the case's temporaries
  // are closed, the run's descriptor 1 is the device.
  for (int t : {20, 22}) {
    SCOPED_TRACE("stopped before case " + std::to_string(t) + "'s first move");
    Scratch s;
    s.wrap = stopAtMove(s, t);
    pid_t tracer = -1;
    const pid_t gen = startStopped(s, tracer, "its first move");
    if (gen > 0) {
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(gen) + "/fd/1", ec), "/dev/null")
          << ec.message();
      EXPECT_EQ(kill(gen, SIGCONT), 0) << sysErr("kill");
    }
    EXPECT_EQ(reap(tracer), 0) << s.err();
    EXPECT_EQ(s.names(), kSix);
  }
  if (!namespaceProblem().empty()) {
    GTEST_SKIP() << "no mount namespace for what stands at the null device's name: "
                 << namespaceProblem();
  }
  enum Stands { Nothing, File, Fifo };
  const char* const standsName[] = {"nothing", "a regular file", "a FIFO"};
  const std::string missing = "gen: cannot open '/dev/null': No such file or directory";
  struct {
    Stands stands;
    bool dir;                 // the run is given the operand "cases"
    std::vector<int> closed;  // standard descriptors it starts without
    bool fails;               // a directory in the way of .21.in fails the run
    std::string report;       // its stderr, all of it
    short lease = F_UNLCK;    // a lease that the test holds on the regular file
    const char* opt = nullptr;  // the run's one argument, an option, in place of a DIR
  } cases[] = {
      {Nothing, false, {}, false, missing + "\n"},
      {Nothing, true, {}, false, missing + "\n"},
      // The command line is read before the null device is needed.
      {Nothing, false, {0}, false, "", F_UNLCK, "--help"},
      {Nothing, false, {0}, false,
       "gen: unrecognized option '-x'\nTry 'gen --help' for more information.\n", F_UNLCK, "-x"},
      {File, false, {}, false, ""},
      {File, false, {}, false, "", F_RDLCK},
      {File, true, {}, false, "gen: cannot open '/dev/null': Resource temporarily unavailable\n",
       F_WRLCK},
      {File, false, {2}, true, ""},
      {Fifo, false, {0}, false, ""},
      {Fifo, false, {1}, false, ""},
      {Fifo, false, {2}, false, ""},
  };
  // The regular file's mtime, set a day back, so that any write shows.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // The leases' descriptors, by area. A lease's break is signalled to its
  // holder, with SIGIO, which would end the test.
  std::map<const Scratch*, int> leases;
  const auto sigio = signal(SIGIO, SIG_IGN);
  runRows(
      cases, [](const auto&) { return true; },
      [&](const auto& c, Scratch& s) {
        // What the null device's name shows in the run's namespace, and
        // where it is bound there.
        const fs::path what = s.root / "null";
        const char* at = "/dev/null";
        if (c.stands == Nothing) {
          fs::create_directory(what);
          at = "/dev";
        } else if (c.stands == File) {
          spill(what, "mine\n");
          fs::last_write_time(what, stamp);
          if (c.lease != F_UNLCK) {
            const int fd = open(what.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << sysErr("open");
            leases[&s] = fd;
            ASSERT_EQ(fcntl(fd, F_SETLEASE, c.lease), 0) << sysErr("fcntl(F_SETLEASE)");
          }
        } else {
          ASSERT_EQ(mkfifo(what.c_str(), 0644), 0) << sysErr("mkfifo");
        }
        s.prep = [what, at] { return bindInNamespace(what, at); };
        s.closed = c.closed;
        s.limit = std::chrono::minutes(5);
        const fs::path into = c.dir ? s.dir / "cases" : s.dir;
        if (c.dir) {
          fs::create_directory(into);
          s.args = {"cases"};
          s.wrap = traced(s, {}, s.root / "trace", {}, "trace=chdir,flock,?open,openat");
        }
        if (c.fails) fs::create_directory(into / ".21.in");
        if (c.opt) s.args = {c.opt};
      },
      [&](const auto& c, const Scratch& s) {
        SCOPED_TRACE(std::string(standsName[c.stands]) + " at the null device's name" +
                     (c.lease == F_RDLCK ? " under a read lease" : "") +
                     (c.lease == F_WRLCK ? " under a write lease" : "") +
                     (c.dir ? ", gen cases" : "") + (c.opt ? std::string(", gen ") + c.opt : "") +
                     closedText(c.closed));
        const fs::path what = s.root / "null";
        // A read-only open breaks no read lease; an open for writing would
        // have waited out its break and ended it. The lease goes first, as
        // a write lease under break holds up the test's own open of the file.
        if (const auto l = leases.find(&s); l != leases.end()) {
          if (c.lease == F_RDLCK) {
            EXPECT_EQ(fcntl(l->second, F_GETLEASE), F_RDLCK) << "the read lease was broken";
          }
          close(l->second);
        }
        const bool help = c.opt && c.report.empty();
        EXPECT_EQ(s.ended, help ? 0 : c.opt ? 2 : c.report.empty() && !c.fails ? 0 : 1) << s.err();
        EXPECT_EQ(s.out().substr(0, help ? 16 : 0), help ? "Usage: gen [DIR]" : "");
        if (!help) {
          EXPECT_EQ(s.out(), "");
        }
        EXPECT_EQ(s.err(), c.report);
        if (c.opt || !c.report.empty()) {
          EXPECT_EQ(s.names(), c.dir ? Names{"cases"} : Names{});
        } else if (c.fails) {
          EXPECT_EQ(s.names(), Names({".20.in", ".20.out", ".21.in", ".21.out"}));
          expectGolden(s.dir, {".20.in", ".20.out", ".21.out"});
        } else {
          EXPECT_EQ(s.names(), kSix);
          expectGolden(s.dir, kSix);
        }
        if (c.dir) {
          EXPECT_EQ(s.names("cases"), Names{});
          const std::string log = slurp(s.root / "trace");
          EXPECT_NE(log.find("\"/dev/null\""), std::string::npos) << "no open of the null device";
          EXPECT_EQ(log.find("chdir("), std::string::npos) << "DIR was entered";
          EXPECT_EQ(log.find("flock("), std::string::npos) << "DIR was locked";
        }
        if (c.stands == Nothing) {
          EXPECT_TRUE(fs::is_empty(what)) << "something was made in the empty /dev";
        }
        if (c.stands == File) {
          EXPECT_EQ(slurp(what), "mine\n");
          EXPECT_TRUE(fs::last_write_time(what) == stamp) << "the file was written";
        }
      });
  signal(SIGIO, sigio);

  // A terminal at the null device's name never becomes the run's
  // controlling terminal, though the run starts as a session leader without
  // one (as every run under strace does), which an open of a terminal
  // without O_NOCTTY would give it: strace (-D, so that the run keeps its
  // pid and stays the leader)
  // stops the run at its first move, after three opens of the device, and
  // the kernel shows it with no terminal. With descriptor 0 closed too,
  // whose place the device takes first.
  for (const std::vector<int>& closed : {std::vector<int>{}, std::vector<int>{0}}) {
    SCOPED_TRACE("a terminal at the null device's name, setsid gen" + closedText(closed));
    Scratch s;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << sysErr("posix_openpt");
    ASSERT_EQ(grantpt(master) | unlockpt(master), 0) << sysErr("grantpt");
    const std::string pts = ptsname(master);
    s.closed = closed;
    s.wrap = stopAtFirstMove(s);
    s.wrap.insert(s.wrap.begin() + 1, "-D");
    s.prep = [pts] { return bindInNamespace(pts, "/dev/null"); };
    pid_t tracer = -1;
    const pid_t gen = startStopped(s, tracer, "its first move");
    if (gen > 0) {
      // The fields after the command's name: state, ppid, pgrp, session, tty_nr.
      const std::string stat = slurp("/proc/" + std::to_string(gen) + "/stat");
      std::istringstream is(stat.substr(stat.rfind(')') + 1));
      std::string state;
      long ppid = 0, pgrp = 0, session = 0, tty = -1;
      is >> state >> ppid >> pgrp >> session >> tty;
      EXPECT_EQ(session, gen) << "not a session leader: " << stat;
      EXPECT_EQ(tty, 0) << "the terminal became the run's own: " << stat;
      EXPECT_EQ(kill(gen, SIGCONT), 0) << sysErr("kill");
    }
    EXPECT_EQ(reap(tracer), 0) << s.err();
    EXPECT_EQ(s.names(), kSix);
    close(master);
  }
}

// A sync, a create, an open or a lock that fails, by strace's injection on
// the names given: the run must say which step failed and why, leave no
// partial file under a final name and no temporary. The directory's sync
// fails after case 20 is in place, which stays; its open, which comes
// before anything else, fails the run with nothing written. A file system
// that cannot sync a directory at all (EINVAL, or EROFS) costs that sync
// only: the run writes all six cases. One that offers no lock on a
// directory (ENOLCK, EOPNOTSUPP, EINVAL; NFS's EBADF) costs the lock only;
// a lock that another run holds (EWOULDBLOCK), or that fails otherwise,
// stops the run before it writes. A read-only file system where nothing
// stands at the temporary's name fails the create, not a removal. A
// temporary that the cleanup cannot remove gets a line of its own, and
// stays, three lines in all where both temporaries stay. Under a directory
// operand, each name is reported under it, the directory itself by its name
// as given; the null device is nobody's, before DIR is entered and after. Its
// open in place of a standard descriptor that the run started without
// fails the run before it writes.
// Windows has no directory sync and locks no descriptor, and under Wine the
// creates and removals happen in Wine's server and the null device is the
// server's own, so those rows run natively only.
TEST_F(Traced, FailedSyncOrCreateLeavesNoPartialFile) {
  const std::string work = kFileWork;
  struct {
    Argv names;
    Argv injects;
    std::string watch;
    bool onWine;
    std::string report;  // all of it on Linux; its head under Wine; "" if none
    Names left;
    const char* dir = "";  // the operand, a directory made first, which `names` are in
    std::vector<int> closed = {};  // standard descriptors it starts without
  } cases[] = {
      {{".20.in.tmp"}, {"fsync,fdatasync:error=EIO"}, work, true,
       "gen: cannot sync '.20.in.tmp': Input/output error", {}},
      {{".21.out.tmp"}, {"fsync,fdatasync:error=EIO"}, work, true,
       "gen: cannot sync '.21.out.tmp': Input/output error", {".20.in", ".20.out"}},
      // A failure that sets no errno gets a reason all the same.
      {{".20.in.tmp"}, {"fsync,fdatasync:retval=1"}, work, false,
       "gen: cannot sync '.20.in.tmp': I/O error", {}},
      // A close that fails (as a file system that writes on close may
      // report a failed write only there) fails the run, the first
      // temporary's, the answer's, and the last one's. Wine closes a
      // file's Unix descriptors itself, and passes no failure of theirs on.
      {{".20.in.tmp"}, {"close:error=EIO"}, "trace=close", false,
       "gen: cannot close '.20.in.tmp': Input/output error", {}},
      {{".21.out.tmp"}, {"close:error=EIO"}, "trace=close", false,
       "gen: cannot close '.21.out.tmp': Input/output error", {".20.in", ".20.out"}},
      {{".22.out.tmp"}, {"close:error=EIO"}, "trace=close", false,
       "gen: cannot close 'cases/.22.out.tmp': Input/output error",
       {".20.in", ".20.out", ".21.in", ".21.out"}, "cases"},
      {{"."}, {"fsync,fdatasync:error=EIO"}, work, false,
       "gen: cannot sync '.': Input/output error", {".20.in", ".20.out"}},
      {{"."}, {"openat,?open:error=EIO"}, "trace=openat,?open", false,
       "gen: cannot open '.': Input/output error", {}},
      {{"."}, {"fsync,fdatasync:error=EINVAL"}, work, false, "", kSix},
      {{"."}, {"fsync,fdatasync:error=EROFS"}, work, false, "", kSix},
      {{".20.in.tmp"}, {"openat,?open,?creat,unlink,unlinkat:error=EROFS"},
       "trace=openat,?open,?creat,unlink,unlinkat", false,
       "gen: cannot create '.20.in.tmp': Read-only file system", {}},
      // The second sync of the two names is .21.out.tmp's; the first
      // removal, the cleanup's of .21.in.tmp.
      {{".21.in.tmp", ".21.out.tmp"},
       {"fsync,fdatasync:error=EIO:when=2", "unlink,unlinkat:error=EPERM:when=1"},
       work + ",unlink,unlinkat", false,
       "gen: cannot sync '.21.out.tmp': Input/output error\n"
       "gen: cannot remove '.21.in.tmp': Operation not permitted",
       {".20.in", ".20.out", ".21.in.tmp"}},
      {{".21.in.tmp", ".21.out.tmp"},
       {"fsync,fdatasync:error=EIO:when=2", "unlink,unlinkat:error=EPERM:when=1"},
       work + ",unlink,unlinkat", false,
       "gen: cannot sync 'cases/.21.out.tmp': Input/output error\n"
       "gen: cannot remove 'cases/.21.in.tmp': Operation not permitted",
       {".20.in", ".20.out", ".21.in.tmp"}, "cases"},
      // A report of three lines: the sync, then both removals refused.
      {{".21.in.tmp", ".21.out.tmp"},
       {"fsync,fdatasync:error=EIO:when=2", "unlink,unlinkat:error=EPERM"},
       work + ",unlink,unlinkat", false,
       "gen: cannot sync '.21.out.tmp': Input/output error\n"
       "gen: cannot remove '.21.in.tmp': Operation not permitted\n"
       "gen: cannot remove '.21.out.tmp': Operation not permitted",
       {".20.in", ".20.out", ".21.in.tmp", ".21.out.tmp"}},
      {{"."}, {"fsync,fdatasync:error=EIO"}, work, false,
       "gen: cannot sync 'cases': Input/output error", {".20.in", ".20.out"}, "cases"},
      {{"/dev/null"}, {"openat,?open:error=EIO"}, "trace=openat,?open", false,
       "gen: cannot open '/dev/null': Input/output error", {}, "cases"},
      // The second open of the null device, where stdout rests between the
      // two temporaries of case 20: nothing of that case may stay.
      {{"/dev/null"}, {"openat,?open:error=EIO:when=2"}, "trace=openat,?open", false,
       "gen: cannot open '/dev/null': Input/output error", {}},
      // The same once DIR is entered: the null device is still nobody's.
      {{"/dev/null"}, {"openat,?open:error=EIO:when=2"}, "trace=openat,?open", false,
       "gen: cannot open '/dev/null': Input/output error", {}, "cases"},
      // The null device's open in place of a closed standard descriptor.
      {{"/dev/null"}, {"openat,?open:error=ENFILE:when=1"}, "trace=openat,?open", false,
       "gen: cannot open '/dev/null': Too many open files in system", {}, "cases", {1}},
      {{"/dev/null"}, {"openat,?open:error=ENFILE:when=1"}, "trace=openat,?open", false,
       "gen: cannot open '/dev/null': Too many open files in system", {}, "cases", {0}},
      {{"."}, {"flock:error=EAGAIN"}, "trace=flock", false,
       "gen: cannot lock 'cases': another run is writing there", {}, "cases"},
      {{"."}, {"flock:error=ENOMEM"}, "trace=flock", false,
       "gen: cannot lock '.': Cannot allocate memory", {}},
      {{"."}, {"flock:error=ENOLCK"}, "trace=flock", false, "", kSix},
      {{"."}, {"flock:error=EOPNOTSUPP"}, "trace=flock", false, "", kSix},
      {{"."}, {"flock:error=EINVAL"}, "trace=flock", false, "", kSix},
      {{"."}, {"flock:error=EBADF"}, "trace=flock", false, "", kSix},
  };
  runRows(
      cases, [](const auto& c) { return !kWine || c.onWine; },
      [](const auto& c, Scratch& s) {
        // The names as the program gives them, relative to the directory it
        // entered, and as strace sees an open file's, under that directory.
        const std::string d = c.dir;
        Argv names = c.names;
        if (!d.empty()) {
          fs::create_directory(s.dir / d);
          s.args = {d};
          for (const auto& name : c.names) names.push_back(d + "/" + name);
        }
        s.wrap = traced(s, names, s.root / "trace", c.injects, c.watch.c_str());
        s.closed = c.closed;
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.names[0] + " " + c.injects[0] +
                     closedText(c.closed));
        EXPECT_EQ(s.ended, c.report.empty() ? 0 : 1) << s.err();
        if (c.report.empty()) {
          EXPECT_EQ(s.err(), "");
        } else if (kWine) {
          expectReport(s, c.report.substr(0, c.report.rfind(": ") + 2) + reason::syncIo);
        } else {
          EXPECT_EQ(s.out(), "");
          EXPECT_EQ(s.err(), c.report + "\n");
        }
        EXPECT_EQ(s.names(c.dir), c.left);
        expectGoldenAmong(s.dir / c.dir, c.left);
      });
}

// The reason of a failed step in the user's language, Russian: under Wine
// Windows' words for the Windows error that the C runtime kept (a closed
// pipe, a full disk) or that Windows' own create met (a directory at a
// temporary's name), never the runtime's English text; natively the C
// library's English words, whatever the locale. The disk is made full by
// strace, at the first write of the first temporary.
TEST_F(Traced, FailedStepsSayWhyInTheUsersLanguage) {
  ASSERT_EQ(russianProblem(), "");
  enum Fault { DeafPipe, FullDisk, DirThere };
  const struct {
    const char* what;
    Fault fault;
    std::string head;  // the report's one line, but its reason
    std::string native, wine;
    Names left;
  } cases[] = {
      {"the help, to a pipe that nobody reads", DeafPipe, "gen: cannot write standard output: ",
       "Broken pipe", "Канал не подключен ни к одному процессу.", {}},
      {"a full disk", FullDisk, "gen: cannot write '.20.in.tmp': ", "No space left on device",
       "Диск полностью заполнен.", {}},
      {"a directory at a temporary's name", DirThere, "gen: cannot create '.20.in.tmp': ",
       "Is a directory", "Файл уже существует.", {".20.in.tmp"}},
  };
  runRows(
      cases, [](const auto&) { return true; },
      [](const auto& c, Scratch& s) {
        s.lang = "ru_RU.UTF-8";
        switch (c.fault) {
          case DeafPipe:
            s.args = {"--help"};
            s.prep = [] {
              int p[2];
              if (pipe(p) || dup2(p[1], 1) < 0) return sysErr("pipe");
              close(p[0]);
              close(p[1]);
              return std::string();
            };
            break;
          case FullDisk:
            s.wrap = traced(s, {".20.in.tmp"}, s.root / "trace", {"write,writev:error=ENOSPC"},
                            "trace=write,writev");
            break;
          case DirThere:
            fs::create_directory(s.dir / ".20.in.tmp");
            break;
        }
      },
      [](const auto& c, const Scratch& s) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.ended, 1) << s.err();
        EXPECT_EQ(s.out(), "");
        EXPECT_EQ(s.err(), c.head + (kWine ? c.wine : c.native) + kEol);
        EXPECT_EQ(s.names(), c.left);
      });
}

// A report longer than the program's buffer for it goes out in pieces of
// at most 4096 bytes, each of whole UTF-8 characters, so that a console,
// which takes each piece as text of its own, never gets a character cut in
// two. strace shows each write to stderr, in full; characters of two, three
// (after an E0 lead and after another) and four bytes stand across the
// buffer's end at each of their bytes.
// Under Wine the pieces pass through its C runtime's text mode, and the
// console rows of ReasonsInTheUsersLanguage compare what arrives there.
TEST_F(Traced, LongReportGoesOutInWholeCharacters) {
  if (kWine)
    GTEST_SKIP() << "Wine's C runtime writes each piece again in text mode, in writes of its "
                    "own of up to 2 KiB; ReasonsInTheUsersLanguage compares the console";
  std::vector<std::string> names;
  // Cyrillic, Devanagari (an E0 lead), Chinese and an emoji.
  for (const char* ch : {"й", "क", "测", "😀"})
    for (size_t lead = 1; lead <= 4; ++lead) {
      std::string name(lead, 'x');
      while (name.size() < 6000) name += ch;
      names.push_back(name);
    }
  runRows(
      names, [](const std::string&) { return true; },
      [](const std::string& name, Scratch& s) {
        s.args = {name};
        s.wrap = traced(s, {}, s.root / "trace", {}, "trace=write");
        s.wrap.insert(s.wrap.end() - 1, {"-s", "65536", "-xx"});
      },
      [](const std::string& name, const Scratch& s) {
        SCOPED_TRACE("gen " + name.substr(0, name.find_first_not_of('x') + 12) + "... (" +
                     std::to_string(name.size()) + " bytes)");
        EXPECT_EQ(s.ended, 1) << s.err();
        EXPECT_EQ(s.err(), "gen: cannot enter '" + name + "': File name too long\n");
        // Each write(2, "\xHH...", k) of the log, decoded.
        std::string sent;
        int pieces = 0;
        const std::string head = "write(2, \"";
        for (const auto& line : lines(slurp(s.root / "trace"))) {
          const auto at = line.find(head);
          if (at == std::string::npos) continue;
          std::string piece;
          for (size_t i = at + head.size(); i + 3 < line.size() && line[i] == '\\'; i += 4)
            piece += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
          SCOPED_TRACE("piece " + std::to_string(++pieces));
          EXPECT_LE(piece.size(), 4096u);
          EXPECT_TRUE(wholeCharacters(piece)) << "a character cut at the piece's end";
          sent += piece;
        }
        EXPECT_GT(pieces, 1) << "the report went out in one piece";
        EXPECT_EQ(sent, s.err()) << "the pieces are not the report";
      });
}

// Killed at each step of its file work in turn (each create, write, sync and
// rename on the twelve names and the directory's sync, as a traced run lists
// them), in a directory that holds an earlier run's different files, the
// generator must leave each final name with its old contents or exactly its
// new ones, and never a new input file beside an old answer. Under Wine the
// creates and renames happen in Wine's server, so the program's own writes
// and syncs are the steps there.
TEST_F(Traced, KilledAtEachFileStepLeavesOldOrNewCases) {
  Argv names = twelve();
  if (!kWine) names.push_back(".");
  Scratch first;
  first.setUp = [](Scratch& s) { s.fillOld(); };
  first.wrap = traced(first, names, first.root / "trace");
  ASSERT_EQ(first.run(), 0) << first.err();
  expectGolden(first.dir, kSix);
  const std::vector<Call> log = calls(first.root / "trace");
  ASSERT_FALSE(log.empty()) << "strace saw no file work";
  // Natively, each temporary is written, then synced, then renamed: its
  // data reaches the file (stdout's writes, from its create to the next
  // create) before the sync that makes it durable.
  if (!kWine) {
    for (const auto& name : kSix) {
      const std::string tmp = name + ".tmp";
      SCOPED_TRACE(tmp);
      const auto at = [&](size_t from, auto pred) {
        return size_t(std::find_if(log.begin() + from, log.end(), pred) - log.begin());
      };
      const size_t made = at(0, [&](const Call& c) { return c.path == tmp && c.name != "rename"; });
      const size_t next = at(made + 1, [&](const Call& c) { return c.name.find("open") == 0; });
      size_t wrote = log.size(), synced = log.size();
      for (size_t i = made + 1; i < next; ++i) {
        if (log[i].arg != "1") continue;
        if (log[i].name.find("write") != std::string::npos) wrote = i;
        if (log[i].name == "fsync" && synced == log.size()) synced = i;
      }
      const size_t renamed =
          at(0, [&](const Call& c) { return c.name == "rename" && c.path == tmp; });
      ASSERT_LT(made, log.size()) << "never created";
      ASSERT_LT(wrote, log.size()) << "never written";
      ASSERT_LT(synced, log.size()) << "never synced";
      EXPECT_LT(wrote, synced) << "written after its sync";
      EXPECT_LT(synced, renamed) << "renamed before its sync";
    }
  }
  // Natively, each case's two renames are followed by the directory's sync,
  // through the descriptor that the run opened on "." first (each temporary
  // is synced through stdout's, 1).
  if (!kWine) {
    ASSERT_TRUE(log[0].name == "openat" && log[0].path == ".") << "opened first: " << log[0];
    EXPECT_EQ(syncsAfterRenames(log), 3) << "the directory is not synced after each case's renames";
  }

  // The steps to stop at, each as the k-th call of its kind. Wine's C
  // runtime writes a text file one line at a time; of such a series of
  // writes to one file, the first and the last are steps, since the ones
  // between change only how much of that same file has been written.
  struct Step {
    size_t at;  // index in the log
    std::string inject;
  };
  std::vector<Step> steps;
  std::map<std::string, int> seen;
  for (size_t i = 0; i < log.size(); ++i) {
    const int k = ++seen[log[i].name];
    const bool inner = i > 0 && i + 1 < log.size() && log[i].name == "write" &&
                       log[i - 1] == log[i] && log[i + 1] == log[i];
    if (!inner) steps.push_back({i, log[i].name + ":signal=KILL:when=" + std::to_string(k)});
  }

  std::deque<Scratch> ss(steps.size());
  for (size_t j = 0; j < steps.size(); ++j) {
    ss[j].setUp = [](Scratch& s) { s.fillOld(); };
    ss[j].wrap = traced(ss[j], names, ss[j].root / "trace", {steps[j].inject});
  }
  runAll(ss);
  for (size_t j = 0; j < steps.size(); ++j) {
    const Scratch& s = ss[j];
    const size_t at = steps[j].at;
    SCOPED_TRACE("killed at " + steps[j].inject);
    EXPECT_EQ(s.ended, 128 + SIGKILL) << s.err();
    EXPECT_EQ(calls(s.root / "trace"), std::vector<Call>(log.begin(), log.begin() + at + 1))
        << "stopped elsewhere";
    for (int t = 20; t <= 22; ++t) {
      const std::string in = "." + std::to_string(t) + ".in", out = in.substr(0, 3) + ".out";
      for (const auto& name : {in, out}) {
        const std::string now = slurp(s.dir / name);
        EXPECT_TRUE(now == old(name) || now == golden(name)) << name << " holds " << now;
      }
      EXPECT_FALSE(slurp(s.dir / in) == golden(in) && slurp(s.dir / out) == old(out))
          << "a new " << in << " beside an old " << out;
    }
  }
}

#endif

}  // namespace
