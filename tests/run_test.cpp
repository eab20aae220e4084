// Whole runs of the built generator, each in a scratch directory of its own.
//
// The program under test is the native build unless the environment names
// another: GEN_EXE the program, GEN_RUNNER a command that runs it (Wine, for a
// Windows build), GEN_SERVER that runner's server (wineserver), which each
// test starts itself, and GEN_EOL=crlf for the line end the
// program's text mode writes. Faults are injected at a chosen step with
// strace (GEN_STRACE, or the one found when the tests were built).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oracle.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;
using Argv = std::vector<std::string>;

const char kAnswer[] = "I will solve 1000 problems.";
const Names kSix = {".20.in", ".20.out", ".21.in", ".21.out", ".22.in", ".22.out"};

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
const std::string kExe = env("GEN_EXE", GEN_BIN);
const std::string kRunner = env("GEN_RUNNER", "");
const std::string kServer = env("GEN_SERVER", "");
const std::string kStrace = env("GEN_STRACE", GEN_STRACE_BIN);
const std::string kEol = env("GEN_EOL", "") == "crlf" ? "\r\n" : "\n";
const bool kWine = !kRunner.empty();

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& p, const std::string& s) {
  if (!(std::ofstream(p, std::ios::binary) << s)) ADD_FAILURE() << "cannot write " << p;
}

std::string sysErr(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// What a file of the golden run holds, in the line ends of the program under test.
std::string golden(const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) return kAnswer;
  std::string s;
  for (char c : slurp(fs::path(GOLDEN_DIR) / name.substr(1)))  // golden/20.in for .20.in
    if (c == '\n') s += kEol; else s += c;
  return s;
}

// A command line in the form execv takes; it points into `argv`.
std::vector<char*> args(Argv& argv) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  return a;
}

// How a child ended, as a shell reports it: its exit status, or 128 plus the
// signal that killed it.
int status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// Wait for a child; how it ended, or -1 (and a failed test) if there is none.
int reap(pid_t pid) {
  int st = 0;
  if (pid < 0) return -1;
  if (waitpid(pid, &st, 0) < 0) {
    ADD_FAILURE() << sysErr("waitpid");
    return -1;
  }
  return status(st);
}

// Start a child; its pid, or -1 (and a failed test) if fork failed. In the
// child, `prepare` may refuse with a reason, which goes to its stderr.
template <class F>
pid_t spawn(Argv argv, F prepare) {
  const auto a = args(argv);
  pid_t pid = fork();
  if (pid < 0) ADD_FAILURE() << sysErr("fork");
  if (pid != 0) return pid;
  std::string why = prepare();
  if (why.empty()) {
    execv(a[0], a.data());
    why = sysErr("execv");
  }
  std::fprintf(stderr, "run_test: %s\n", why.c_str());
  _exit(127);
}

// Run a command to its end; how it ended.
int call(Argv argv) {
  return reap(spawn(std::move(argv), [] { return std::string(); }));
}

// A scratch area: the run's working directory `dir`, and its console output
// captured beside it, so that `dir` holds only what the generator writes.
// `wrap` is a command put in front of the program (strace); fsize > 0 caps
// the size of any file it writes.
struct Scratch {
  fs::path root, dir;
  Argv wrap;
  rlim_t fsize = 0;
  int ended = -1;  // how the last run ended

  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "gen-run-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error(sysErr("mkdtemp"));
    root = tmpl;
    dir = root / "w";
    fs::create_directory(dir);
  }
  Scratch(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << root << ": " << ec.message();
  }

  pid_t start() const {
    const std::string o = (root / "stdout").string(), e = (root / "stderr").string();
    Argv argv = wrap;
    if (kWine) argv.push_back(kRunner);
    argv.push_back(kExe);
    const bool traced = !wrap.empty();
    return spawn(argv, [&]() -> std::string {
      if (chdir(dir.c_str())) return sysErr("chdir");
      if (!freopen(o.c_str(), "w", stdout) || !freopen(e.c_str(), "w", stderr))
        return sysErr("freopen");
      if (fsize) {
        rlimit r{fsize, fsize};
        if (setrlimit(RLIMIT_FSIZE, &r)) return sysErr("setrlimit");
        signal(SIGXFSZ, SIG_IGN);  // let the write fail instead of killing
      }
      // LeakSanitizer stops the world with ptrace at exit, which fails in
      // a program that strace already traces; a sanitizer build keeps its
      // other checks there.
      if (traced) {
        const char* prev = std::getenv("ASAN_OPTIONS");
        const std::string opts = std::string(prev ? prev : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", opts.c_str(), 1);
      }
      return "";
    });
  }

  // Run to the end; how it ended.
  int run() { return ended = reap(start()); }

  std::string out() const { return slurp(root / "stdout"); }
  std::string err() const { return slurp(root / "stderr"); }

  Names names() const {
    Names s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
  }

  // The six files of an earlier, complete run.
  void fillGolden() const {
    for (const auto& name : kSix) spill(dir / name, golden(name));
  }
};

// The cores this process may run on (fewer than the machine's under taskset).
size_t cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set)) return std::max(1u, std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

// Run the generator in every area, as many at once as there are cores; each
// area's `ended` tells how its run ended.
void runAll(std::deque<Scratch>& ss) {
  const size_t cap = std::max<size_t>(2, cores());
  std::map<pid_t, Scratch*> live;
  size_t next = 0;
  while (next < ss.size() || !live.empty()) {
    while (next < ss.size() && live.size() < cap) {
      pid_t pid = ss[next].start();
      if (pid < 0) {  // reported; reap those already started
        next = ss.size();
        break;
      }
      live[pid] = &ss[next++];
    }
    int st = 0;
    pid_t pid = waitpid(-1, &st, 0);
    if (pid < 0) {
      ADD_FAILURE() << sysErr("waitpid");
      return;
    }
    auto it = live.find(pid);
    if (it == live.end()) continue;
    it->second->ended = status(st);
    live.erase(it);
  }
}

// The names a run writes: the six final names and their temporaries.
Argv twelve() {
  Argv v;
  for (const auto& name : kSix) {
    v.push_back(name);
    v.push_back(name + ".tmp");
  }
  return v;
}

// The file work that strace watches: creates, writes, syncs and renames. A
// "?" lets strace pass over a call the machine does not have.
const char kFileWork[] =
    "trace=?open,openat,?creat,write,writev,pwrite64,pwritev,pwritev2,"
    "fsync,fdatasync,?rename,renameat,renameat2";

// strace in front of the program, following only the calls `watch` on
// `names` in `s.dir` (given as the program names them and as strace sees an
// open file), logging to `log`, with an optional -e inject=... action.
Argv traced(const Scratch& s, const Argv& names, const fs::path& log,
            const std::string& inject = "", const char* watch = kFileWork) {
  Argv a{kStrace, "-f", "--quiet=all", "-o", log.string(), "-e", watch};
  if (!inject.empty()) a.insert(a.end(), {"-e", "inject=" + inject});
  for (const auto& name : names) a.insert(a.end(), {"-P", name, "-P", (s.dir / name).string()});
  a.push_back("--");
  return a;
}

// One call in a strace log: its name ("openat", "write", ...) and its first
// argument as logged (a path, or a descriptor such as 11 or AT_FDCWD).
struct Call {
  std::string name, arg;
  bool operator==(const Call& o) const { return name == o.name && arg == o.arg; }
};
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.name << "(" << c.arg; }

// The calls in a strace log, in order. A line reads "PID name(arg, ...".
std::vector<Call> calls(const fs::path& log) {
  std::vector<Call> v;
  std::istringstream is(slurp(log));
  for (std::string line; std::getline(is, line);) {
    const auto open = line.find('('), space = line.find(' ');
    if (open == std::string::npos || space == std::string::npos || space > open) continue;
    const auto name = line.find_first_not_of(' ', space);
    const auto end = line.find_first_of(",)", open);
    v.push_back({line.substr(name, open - name), line.substr(open + 1, end - open - 1)});
  }
  return v;
}

// The checks every input file must pass, whatever run wrote it: the exact
// byte format, the instance's invariants, and no round trip by the oracle.
void expectAcceptedCase(const fs::path& dir, int t) {
  const std::string name = "." + std::to_string(t) + ".in";
  const std::string text = slurp(dir / name);
  SCOPED_TRACE(name);
  EXPECT_EQ(slurp(dir / ("." + std::to_string(t) + ".out")), kAnswer);

  std::istringstream is(text);
  int k = 0;
  ASSERT_TRUE(is >> k);
  ASSERT_EQ(k, 20);
  std::vector<oracle::Pt> p(k);
  std::string canon = std::to_string(k) + kEol;
  for (auto& q : p) {
    ASSERT_TRUE(is >> q.pos >> q.reach >> q.back);
    canon += std::to_string(q.pos) + " " + std::to_string(q.reach) + " " + std::to_string(q.back) + kEol;
  }
  EXPECT_EQ(text, canon) << "not in the exact line format";
  EXPECT_EQ(p[0].pos, 0);
  for (int i = 0; i < k; ++i) {
    EXPECT_TRUE(i == 0 || p[i - 1].pos < p[i].pos) << i;
    EXPECT_LE(p[i].pos, 100);
    EXPECT_TRUE(p[i].reach >= 1 && p[i].reach <= 100);
    EXPECT_TRUE(p[i].back == 0 || p[i].back == 1);
  }
  EXPECT_EQ(p[k - 1].back, 1);
  EXPECT_EQ(oracle::trips(p), 0);
}

// Each name is a regular file of its own (no link) with the golden contents.
void expectGolden(const fs::path& dir, const Names& names) {
  for (const auto& name : names) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(slurp(dir / name), golden(name)) << name;
  }
}

// A failed run's report: one line, starting with what failed on which name.
void expectReport(const Scratch& s, const std::string& head) {
  EXPECT_EQ(s.out(), "");
  const std::string err = s.err();
  EXPECT_EQ(err.substr(0, head.size()), head);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

class Run : public ::testing::Test {
 protected:
  // Under Wine, each test starts Wine's server itself, outside the program
  // under test, and stops it afterwards: a program run under a file-size
  // limit kills the server if it is the one to start it, strace waits for
  // the helper processes of a server started under it, and a program that
  // starts while the last test's server winds down may fail at once. One
  // trivial program starts the helpers as well. -p refuses to start beside
  // a server that is still winding down, so any such one is stopped first.
  void SetUp() override {
    if (!kWine) return;
    ASSERT_FALSE(kServer.empty()) << "GEN_SERVER must name the runner's server";
    stopServer();
    ASSERT_EQ(call({kServer, "-p"}), 0);
    ASSERT_EQ(call({kRunner, "cmd", "/c", "exit"}), 0);
  }
  void TearDown() override {
    if (kWine) stopServer();
  }
  // -k fails when no server runs; -w then waits until none does.
  void stopServer() {
    call({kServer, "-k"});
    call({kServer, "-w"});
  }
};

TEST_F(Run, WritesSixAcceptedCasesSilently) {
  Scratch s;
  EXPECT_EQ(s.run(), 0) << s.err();
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(s.err(), "");
  EXPECT_EQ(s.names(), kSix);
  for (int t = 20; t <= 22; ++t) expectAcceptedCase(s.dir, t);
  expectGolden(s.dir, kSix);
}

TEST_F(Run, ReplacesAnEarlierRunsFiles) {
  Scratch s;
  for (const auto& name : kSix) spill(s.dir / name, std::string(4000, 'x') + "\n");
  spill(s.dir / ".21.in.tmp", "left by a stopped run");
  EXPECT_EQ(s.run(), 0) << s.err();
  EXPECT_EQ(s.names(), kSix);
  expectGolden(s.dir, kSix);
}

// A directory in the way of a final name: the run says which, stops, and
// leaves case 20 whole, no temporary, and never an input file without its
// answer (the answer is placed first).
TEST_F(Run, BlockedNameStopsWithEarlierCasesIntact) {
  struct {
    const char* blocked;
    Names whole;  // final files the run leaves complete
  } cases[] = {
      {".21.in", {".20.in", ".20.out", ".21.out"}},
      {".21.out", {".20.in", ".20.out"}},
  };
  std::deque<Scratch> ss(std::size(cases));
  for (size_t i = 0; i < ss.size(); ++i) fs::create_directory(ss[i].dir / cases[i].blocked);
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const auto& c = cases[i];
    const Scratch& s = ss[i];
    SCOPED_TRACE(c.blocked);
    EXPECT_EQ(s.ended, 1) << s.err();
    expectReport(s, std::string("gen: cannot rename ") + c.blocked + ".tmp to " + c.blocked + ": ");
    Names left = c.whole;
    left.insert(c.blocked);
    EXPECT_EQ(s.names(), left);
    EXPECT_TRUE(fs::is_directory(s.dir / c.blocked));
    expectGolden(s.dir, c.whole);
  }
}

// Whatever stands at a temporary's name must not redirect the write: the
// name is cleared (a link itself, never its target) and the file created
// afresh. A directory is kept and reported, and the run then removes only
// the temporaries it made. A link that outlasts the clearing (strace fakes
// the removal) meets the exclusive create, which refuses it. Windows has no
// FIFOs, and Wine shows a Unix symlink to a Windows program as its target
// (deleting the name deletes the target), so the link and FIFO rows run
// natively only.
TEST_F(Run, WhatStandsAtATemporaryIsNotFollowed) {
  enum Kind { Symlink, Dangling, Hardlink, Fifo, Dir };
  struct {
    Kind kind;
    const char* name;
    bool onWine, fakeRemoval;
    int ended;
    Names left;  // what the working directory holds afterwards
  } cases[] = {
      {Symlink, ".20.in.tmp", false, false, 0, kSix},
      {Dangling, ".20.out.tmp", false, false, 0, kSix},
      {Hardlink, ".21.in.tmp", true, false, 0, kSix},
      {Fifo, ".21.out.tmp", false, false, 0, kSix},
      {Dir, ".20.out.tmp", true, false, 1, {".20.out.tmp"}},  // its .20.in.tmp removed
      {Symlink, ".21.in.tmp", false, true, 1, {".20.in", ".20.out", ".21.in.tmp"}},
  };
  std::deque<Scratch> ss;
  std::vector<size_t> rows;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    if (kWine && !c.onWine) continue;
    rows.push_back(i);
    Scratch& s = ss.emplace_back();
    const fs::path outside = s.root / "o", at = s.dir / c.name;
    fs::create_directory(outside);
    spill(outside / "f", "precious");
    switch (c.kind) {
      case Symlink: fs::create_symlink(outside / "f", at); break;
      case Dangling: fs::create_symlink(outside / "new", at); break;
      case Hardlink: fs::create_hard_link(outside / "f", at); break;
      case Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << sysErr("mkfifo"); break;
      case Dir: fs::create_directory(at); break;
    }
    if (c.fakeRemoval)
      s.wrap = traced(s, {c.name}, s.root / "trace", "unlink,unlinkat:retval=0",
                      "trace=unlink,unlinkat");
  }
  runAll(ss);
  for (size_t j = 0; j < rows.size(); ++j) {
    const auto& c = cases[rows[j]];
    const Scratch& s = ss[j];
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    const fs::path outside = s.root / "o";
    EXPECT_EQ(slurp(outside / "f"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(s.ended, c.ended) << s.err();
    if (c.ended) {
      expectReport(s, std::string("gen: cannot create ") + c.name + ": ");
      EXPECT_EQ(fs::symlink_status(s.dir / c.name).type(),
                c.kind == Dir ? fs::file_type::directory : fs::file_type::symlink);
    } else {
      EXPECT_EQ(s.err(), "");
    }
    EXPECT_EQ(s.names(), c.left);
    Names whole;
    std::set_intersection(c.left.begin(), c.left.end(), kSix.begin(), kSix.end(),
                          std::inserter(whole, whole.end()));
    expectGolden(s.dir, whole);
  }
}

// A write or a sync that fails on one temporary: the run must say which, and
// no partial file may stand under a final name, nor any temporary be left.
// Writes fail under a cap on file size one byte short of the golden .20.in,
// then of .21.in (in the line ends of the program under test); syncs fail by
// strace's injection on the one name.
TEST_F(Run, FailedWriteOrSyncLeavesNoPartialFile) {
  const rlim_t in20 = golden(".20.in").size(), in21 = golden(".21.in").size();
  ASSERT_LT(in20, in21) << "case 20 must fit under the second cap";
  struct {
    rlim_t cap;  // 0: the sync fails instead
    const char* failing;
    Names left;
    const char* reason;  // glibc's wording; Wine's C runtime has its own
  } cases[] = {
      {in20 - 1, ".20.in.tmp", {}, "File too large"},
      {in21 - 1, ".21.in.tmp", {".20.in", ".20.out"}, "File too large"},
      {0, ".20.in.tmp", {}, "Input/output error"},
      {0, ".21.out.tmp", {".20.in", ".20.out"}, "Input/output error"},
  };
  std::deque<Scratch> ss(std::size(cases));
  for (size_t i = 0; i < ss.size(); ++i) {
    ss[i].fsize = cases[i].cap;
    if (!cases[i].cap)
      ss[i].wrap = traced(ss[i], {cases[i].failing}, ss[i].root / "trace",
                          "fsync,fdatasync:error=EIO");
  }
  runAll(ss);
  for (size_t i = 0; i < ss.size(); ++i) {
    const auto& c = cases[i];
    const Scratch& s = ss[i];
    SCOPED_TRACE(std::string(c.failing) + (c.cap ? " capped" : " sync"));
    EXPECT_EQ(s.ended, 1) << s.err();
    expectReport(s, std::string("gen: cannot ") + (c.cap ? "write " : "sync ") + c.failing + ": ");
    if (!kWine) {
      EXPECT_NE(s.err().find(c.reason), std::string::npos) << s.err();
    }
    EXPECT_EQ(s.names(), c.left);
    expectGolden(s.dir, c.left);
  }
}

// Killed at each step of its file work in turn (each create, write, sync and
// rename on the twelve names, as a traced run lists them), in a directory
// that holds an earlier run's files, the generator must leave all six final
// files complete. Under Wine the creates and renames happen in Wine's
// server, so the program's own writes and syncs are the steps there.
TEST_F(Run, KilledAtEachFileStepLeavesCompleteCases) {
  Scratch first;
  first.fillGolden();
  first.wrap = traced(first, twelve(), first.root / "trace");
  ASSERT_EQ(first.run(), 0) << first.err();
  const std::vector<Call> log = calls(first.root / "trace");
  ASSERT_FALSE(log.empty()) << "strace saw no file work";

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
    ss[j].fillGolden();
    ss[j].wrap = traced(ss[j], twelve(), ss[j].root / "trace", steps[j].inject);
  }
  runAll(ss);
  for (size_t j = 0; j < steps.size(); ++j) {
    const Scratch& s = ss[j];
    const size_t at = steps[j].at;
    SCOPED_TRACE("killed at " + steps[j].inject);
    EXPECT_EQ(s.ended, 128 + SIGKILL) << s.err();
    EXPECT_EQ(calls(s.root / "trace"), std::vector<Call>(log.begin(), log.begin() + at + 1))
        << "stopped elsewhere";
    expectGolden(s.dir, kSix);
  }
}

}  // namespace
