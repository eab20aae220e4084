// Whole runs of the built generator, each in a scratch directory of its own.
//
// The program under test is the native build unless the environment names
// another: GEN_EXE the program, GEN_RUNNER a command that runs it (Wine, for a
// Windows build), GEN_SERVER that runner's server (wineserver), which the
// file-size test starts itself, and GEN_EOL=crlf for the line end the
// program's text mode writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oracle.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const char kAnswer[] = "I will solve 1000 problems.";
const Names kSix = {".20.in", ".20.out", ".21.in", ".21.out", ".22.in", ".22.out"};

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
const std::string kExe = env("GEN_EXE", GEN_BIN);
const std::string kRunner = env("GEN_RUNNER", "");
const std::string kServer = env("GEN_SERVER", "");
const std::string kEol = env("GEN_EOL", "") == "crlf" ? "\r\n" : "\n";

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// What a file of the golden run holds, in the line ends of the program under test.
std::string golden(const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) return kAnswer;
  std::string s;
  for (char c : slurp(fs::path(GOLDEN_DIR) / name.substr(1)))  // golden/20.in for .20.in
    if (c == '\n') s += kEol; else s += c;
  return s;
}

// A command line in the form execv takes; it points into `argv`.
std::vector<char*> args(std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  return a;
}

// Wait for a child; its exit status, or -1 if it did not exit normally.
int reap(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Run a command to its end; its exit status.
int call(std::vector<std::string> argv) {
  const auto a = args(argv);
  pid_t pid = fork();
  if (pid == 0) {
    execv(a[0], a.data());
    _exit(127);
  }
  return reap(pid);
}

// A scratch area: the run's working directory `dir`, and its console output
// captured beside it, so that `dir` holds only what the generator writes.
struct Scratch {
  fs::path root, dir;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "gen-run-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    dir = root / "w";
    fs::create_directory(dir);
  }
  ~Scratch() { fs::remove_all(root); }

  // Start the generator in `dir`; fsize > 0 caps the size of any file it writes.
  pid_t start(rlim_t fsize = 0) const {
    const std::string o = (root / "stdout").string(), e = (root / "stderr").string();
    std::vector<std::string> argv{kExe};
    if (!kRunner.empty()) argv.insert(argv.begin(), kRunner);
    const auto a = args(argv);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) || !freopen(o.c_str(), "w", stdout) || !freopen(e.c_str(), "w", stderr))
        _exit(127);
      if (fsize) {
        rlimit r{fsize, fsize};
        setrlimit(RLIMIT_FSIZE, &r);
        signal(SIGXFSZ, SIG_IGN);  // let the write fail instead of killing
      }
      execv(a[0], a.data());
      _exit(127);
    }
    return pid;
  }

  // Run to the end; the exit status, or -1 if it did not exit normally.
  int run(rlim_t fsize = 0) const { return reap(start(fsize)); }

  std::string out() const { return slurp(root / "stdout"); }
  std::string err() const { return slurp(root / "stderr"); }

  Names names() const {
    Names s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
  }
};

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

void expectGolden(const fs::path& dir, const Names& names) {
  for (const auto& name : names) EXPECT_EQ(slurp(dir / name), golden(name)) << name;
}

class Run : public ::testing::Test {
 protected:
  // Under Wine, a program run under a file-size limit kills Wine's server if
  // it is the one to start it. So start the server here, outside the limit,
  // to stay until TearDown, and let one trivial program start its helper
  // processes as well. An earlier test's server may still be winding down;
  // -p refuses to start beside it.
  void holdServer() {
    if (kRunner.empty()) return;
    ASSERT_FALSE(kServer.empty()) << "GEN_SERVER must name the runner's server";
    held_ = true;
    stopServer();
    ASSERT_EQ(call({kServer, "-p"}), 0);
    ASSERT_EQ(call({kRunner, "cmd", "/c", "exit"}), 0);
  }
  void TearDown() override {
    if (held_) stopServer();
  }
  // -k fails when no server runs; -w then waits until none does.
  void stopServer() {
    call({kServer, "-k"});
    call({kServer, "-w"});
  }

 private:
  bool held_ = false;
};

TEST_F(Run, WritesSixAcceptedCasesSilently) {
  Scratch s;
  EXPECT_EQ(s.run(), 0);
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
  EXPECT_EQ(s.run(), 0);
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    Scratch s;
    fs::create_directory(s.dir / c.blocked);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.out(), "");
    const std::string err = s.err();
    EXPECT_NE(err.find(std::string(c.blocked) + ":"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    Names left = c.whole;
    left.insert(c.blocked);
    EXPECT_EQ(s.names(), left);
    EXPECT_TRUE(fs::is_directory(s.dir / c.blocked));
    expectGolden(s.dir, c.whole);
  }
}

// A cap on file size makes a write fail part-way through a file: the run
// must say which temporary failed, and no partial file may stand under a
// final name, nor any temporary be left. The caps are one byte short of the
// golden .20.in, then of .21.in, in the line ends of the program under test.
TEST_F(Run, FailedWriteLeavesNoPartialFile) {
  holdServer();
  if (HasFatalFailure()) return;
  const rlim_t in20 = golden(".20.in").size(), in21 = golden(".21.in").size();
  ASSERT_LT(in20, in21) << "case 20 must fit under the second cap";
  struct {
    rlim_t cap;
    Names left;
    const char* failing;
  } cases[] = {
      {in20 - 1, {}, ".20.in.tmp"},
      {in21 - 1, {".20.in", ".20.out"}, ".21.in.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    Scratch s;
    EXPECT_EQ(s.run(c.cap), 1);
    EXPECT_EQ(s.out(), "");
    const std::string err = s.err();
    // The reason is the C runtime's own wording; natively it is glibc's.
    const std::string head = std::string("gen: cannot write ") + c.failing + ": ";
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (kRunner.empty()) {
      EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    }
    EXPECT_EQ(s.names(), c.left);
    expectGolden(s.dir, c.left);
  }
}

// Killed at moments spread over a run, in a directory that holds an earlier
// run's files, the generator must leave all six final files complete.
TEST_F(Run, KilledRunLeavesCompleteCases) {
  Scratch s;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(s.run(), 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    pid_t pid = s.start();
    std::this_thread::sleep_for(whole * k / 8);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    expectGolden(s.dir, kSix);  // the accepted cases checked in the clean run
  }
  // Whatever temporaries the kills left, the next complete run clears them.
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.names(), kSix);
}

}  // namespace
