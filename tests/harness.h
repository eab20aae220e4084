// The harness of the whole-run tests (run_test.cpp, which alone includes
// it): everything a test there stands on to run the built generator in a
// scratch directory of its own and to check what the run left.
//
// What it offers, section by section (what only the Traced tests use is
// [[maybe_unused]], for a build without strace, which leaves them out):
//   - the program under test (kExe, run by kRunner where set, its server
//     kServer), its answer text, its six names (kSix), the line end of its
//     text mode (kEol), its separator (kSep) and the platform's words for
//     the failures the tests meet (reason::...); env, which reads a
//     setting;
//   - files and text: slurp, drain, spill, sysErr, golden, old, lines,
//     closedText;
//   - processes: args, status, reap, spawn, call, toNull, capture, quiet,
//     over (whether a child ended, without reaping it);
//   - Wine's starts: wineDebug (its debug lines), wineNeverStarted (a start
//     that Wine could not make), kWineStarts, kAgain and wineAgain (whether
//     and how such a start is made again);
//   - Scratch, an area with the run's working directory and its captured
//     streams, its set-up, and every way of starting a run there (caps,
//     closed descriptors, a locale, strace in front, ...); cores; runAll
//     runs many areas side by side, runRows a table of rows, one area each;
//   - checks: expectAcceptedCase, expectGolden, expectGoldenAmong,
//     expectReport;
//   - names: fromRoot, onDisk, underZ, shellWords (what bash reads back),
//     spaced, wholeCharacters;
//   - what the kernel shows: callsIn, writingTo, Seen and seen,
//     namespaceProblem, bindInNamespace;
//   - things planted at a temporary's name: typeName, typeAt, Kind, plant,
//     expectOutsideIntact;
//   - the fixture Run, which starts and stops Wine's server under Wine
//     (serverUp, startServer, stopServer) and retries Wine's own steps
//     (wineStep);
//   - stops at a moment of the run's own, where strace stopped it:
//     awaitStop, startStopped, goOnAfterStop, runStopped;
//   - held names under Wine: heldWords, Held rows (held), triesOf,
//     startHolder, awaitHold, expectHeld, runHeld;
//   - with strace: twelve, kFileWork, traced (a wrapper that follows calls
//     or injects faults), Call and calls (its log), syncsAfterRenames,
//     straceProblem, the fixture Traced (inject), stopAtMove and
//     stopAtFirstMove.
//
// The program under test is the native build unless the environment names
// another: GEN_EXE the program, GEN_RUNNER a command that runs it (Wine, for a
// Windows build), GEN_SERVER that runner's server (wineserver), which each
// test starts itself, GEN_EOL=crlf for the line end the program's text mode
// writes, and GEN_HOLD a Windows program that holds a file as a virus
// scanner may. Under Wine a run may log its calls of MoveFileExA and
// DeleteFileA to its stderr (Wine's relay trace), which the checks of its
// report leave out.
// The tests of the Traced fixture inject faults at a chosen step with strace
// (GEN_STRACE, or the one found when the tests were built), in front of the
// program or, where Wine does the file work in its server, of the server;
// they are left out of a build that found no strace.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <locale.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "oracle.h"

namespace {

// ---- The program under test, and what it writes ---------------------------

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
const std::string kHold = env("GEN_HOLD", "");
const std::string kEol = env("GEN_EOL", "") == "crlf" ? "\r\n" : "\n";
const bool kWine = !kRunner.empty();

// The separator that the program puts after a directory's name, and the
// platform's words for the failures the tests meet: Wine's, or the C
// library's in the C locale.
const std::string kSep = kWine ? "\\" : "/";
namespace reason {
// No such directory to enter.
const std::string missing = kWine ? "File not found." : "No such file or directory";
// A name that Windows refuses (a C0 control in it) to enter.
const std::string invalid = kWine ? "Invalid name." : "No such file or directory";
// A file given as the directory.
const std::string notDir = kWine ? "Directory name invalid." : "Not a directory";
// A directory in the way of a rename or a removal.
const std::string isDir = kWine ? "Access denied." : "Is a directory";
// A directory at a temporary's name: what Windows' exclusive create meets
// there is a name that exists.
const std::string dirAtTemp = kWine ? "File exists." : "Is a directory";
// A write cut short by a cap on file size: under Wine a write of fewer
// bytes than asked, for which the C runtime keeps no Windows error, so its
// own text stands.
const std::string tooBig = kWine ? "Invalid argument" : "File too large";
// A write to a full disk.
const std::string full = kWine ? "Disk full." : "No space left on device";
// A write to a standard stream that the run started without.
const std::string closed = kWine ? "Invalid handle." : "Bad file descriptor";
// A sync that fails for an I/O error, which Wine takes for a device that is
// not ready.
const std::string syncIo = kWine ? "Not ready." : "Input/output error";
}  // namespace reason

// Under Wine, why the tests cannot have Wine speak Russian, or "" where
// they can: it speaks it only in the locale ru_RU.UTF-8.
std::string russianProblem() {
  if (!kWine) return "";
  const locale_t ru = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t(0));
  if (ru) freelocale(ru);
  return ru ? "" : "Wine speaks Russian only in the locale ru_RU.UTF-8, which is missing "
                   "(Debian: locales; localedef -i ru_RU -f UTF-8 ru_RU.UTF-8)";
}

// ---- Files and text -------------------------------------------------------

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Read descriptor fd to its end and close it; what it gave.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t k; fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  if (fd >= 0) close(fd);
  return got;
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

// What a file of an earlier run holds, unlike anything the program writes.
std::string old(const std::string& name) { return "old " + name + kEol; }

// The lines of a text, without their line ends (LF, or CR LF as Windows'
// text mode writes them).
Argv lines(const std::string& text) {
  Argv v;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    v.push_back(line);
  }
  return v;
}

// Standard descriptors that a run starts without, as a shell closes them.
std::string closedText(const std::vector<int>& closed) {
  std::string t;
  for (int fd : closed) t += " " + std::to_string(fd) + ">&-";
  return t;
}

// ---- Processes ------------------------------------------------------------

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
  std::fflush(nullptr);  // or the child's freopen writes this process's output again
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

// Put the standard streams on the null device, but `keep` (or none).
std::string toNull(std::FILE* keep = nullptr) {
  for (std::FILE* f : {stdin, stdout, stderr})
    if (f != keep && !freopen("/dev/null", f == stdin ? "r" : "w", f)) return sysErr("freopen");
  return "";
}

// Run a command to its end with `stream` (stdout or stderr) in a file of
// its own, and where `alone`, its other streams on the null device; how it
// ended, and in `got` what it wrote there.
int capture(Argv argv, std::FILE* stream, std::string& got, bool alone = false) {
  char tmpl[] = "/tmp/gen-capture-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) {
    got = sysErr("mkstemp");
    return -1;
  }
  close(fd);
  const int ended = reap(spawn(std::move(argv), [&] {
    const std::string why = alone ? toNull(stream) : "";
    if (!why.empty()) return why;
    return freopen(tmpl, "w", stream) ? "" : sysErr("freopen");
  }));
  got = slurp(tmpl);
  fs::remove(tmpl);
  return ended;
}

// The same, with its standard streams on the null device, but stderr in a
// file of its own where `err` is given, whose text it gets. Under Wine the
// first program of a new server starts Wine's helpers (services, rpcss and
// so on), which inherit them: a helper that a server's stop catches in its
// start may hang on for good, and must not hold the test's output open (a
// file is not waited on), or ctest waits for it until the test's time is up.
int quiet(Argv argv, std::string* err = nullptr) {
  if (err) return capture(std::move(argv), stderr, *err, true);
  return reap(spawn(std::move(argv), [] { return toNull(); }));
}

// Whether a line of a run's stderr comes from Wine's debug channels (the
// relay trace): those start with a thread id in hex and a colon.
bool wineDebug(const std::string& line) {
  static const std::regex re("^[0-9a-f]+:.*");
  return std::regex_match(line, re);
}

// Whether a failed start under Wine is Wine's own, before the program ran:
// its stderr holds a line in which Wine's loader says that it failed to
// start ("wine: could not load kernel32.dll"), also as one of Wine's error
// messages ("err:virtual:virtual_alloc_first_teb wine: failed to map the
// shared user data: c0000018", seen on a loaded machine), and none of the
// program's ("gen: ..."). Wine's reports of the program's own faults
// ("wine: Unhandled page fault ...", "wine: Call from ... to unimplemented
// function ...") are no such lines.
bool wineNeverStarted(int ended, const std::string& err) {
  if (!kWine || ended == 0) return false;
  static const std::regex loader(
      "^(?:[0-9a-f]+:)?(?:err:\\S+ )?wine: (?:failed to|could not) .*");
  bool wine = false;
  std::istringstream is(err);
  for (std::string line; std::getline(is, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal's line end
    if (line.rfind("gen: ", 0) == 0) return false;
    wine |= std::regex_match(line, loader);
  }
  return wine;
}
// How many times Wine is started for one run, or for one of its own steps
// (the warm-up, the relay trace's setting), at most.
const int kWineStarts = 3;
// What starts each line that says a start is made again, which CI counts.
const char kAgain[] = "run_test: started again: ";
// The channels that Wine logs (WINEDEBUG) for a run or a step of its own:
// its error messages and its process channel's warnings.
const char kWineLog[] = "-all,err+all,warn+process";

// After a run that Wine could not start (and only then), whether to start
// it again: where the test can make its area anew as the first start found
// it (`cannot` is null) and fewer than kWineStarts starts were made, yes,
// which the test's output says. Otherwise the test fails, saying that Wine
// could not start the run, why it is not started again, and what Wine said.
bool wineAgain(int starts, int ended, const std::string& err, const fs::path& dir,
               const char* cannot) {
  if (!wineNeverStarted(ended, err)) return false;
  if (!cannot && starts < kWineStarts) {
    std::fprintf(stderr, "%sWine could not start the run in %s (exit %d), start %d of %d: %s\n",
                 kAgain, dir.c_str(), ended, starts + 1, kWineStarts, err.c_str());
    return true;
  }
  ADD_FAILURE() << "Wine could not start the run in " << dir << " (exit " << ended << "), "
                << (cannot ? cannot : "and it was started as often as it may be")
                << "; what Wine said:\n" << err;
  return false;
}

// Whether child `pid` has ended, without reaping it, so that whoever waits
// for it still can; how it ended in `ended`, as status() gives it.
bool over(pid_t pid, int& ended) {
  siginfo_t info{};
  if (pid <= 0 || waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) || !info.si_pid)
    return false;
  ended = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return true;
}

// ---- Scratch areas and their runs -----------------------------------------

// A scratch area: the run's working directory `dir`, and its console output
// captured beside it, so that `dir` holds only what the generator writes.
// `wrap` is a command put in front of the program (strace) and `args` its
// arguments; fsize > 0 caps the size of any file it writes, vsize > 0 its
// address space, nofile > 0 the descriptors it may have (the highest one
// plus one); lang is its locale (LANG, with no LC_* to override it),
// in which Wine reads the command line and speaks; full makes its
// stdout /dev/full; deaf makes its stderr a pipe that nobody reads; errTo,
// where set, is a descriptor of the test's own that becomes its stderr;
// closed lists the standard descriptors (0, 1, 2) it starts without; relay
// has Wine log the program's calls of MoveFileExA and DeleteFileA to its
// stderr; stranger runs it as a user who may write and search `dir` but not
// read it (nobody, when the tests run as root); prep, where set, is done in
// the child last but one (before `closed`) and may refuse with a reason.
// limit bounds how long runAll waits for the run before it kills it.
// Another area's `dir` may be put in place of its own, for a run beside
// another. setUp, where set, makes the area's files and settings before its
// first start, and again, in an area made anew, before a start that Wine
// could not make is made again (an area that starts empty needs none);
// anew, where set, makes anew what else that start needs as the first
// start found it (Wine's server under strace, with its counters, see
// Traced::inject).
//
// Under Wine, a run whose stderr is the area's file logs Wine's error
// messages and its process channel's warnings there too (the debug lines
// that err() leaves out); an area whose test failed prints them, so that a
// run that fails with nothing of its own on stderr still shows what Wine
// said.
struct Scratch {
  fs::path root, dir;
  Argv wrap;
  Argv args;  // the program's command line
  rlim_t fsize = 0;
  rlim_t vsize = 0;
  rlim_t nofile = 0;
  std::string lang = "C.UTF-8";
  bool full = false;
  bool deaf = false;
  int errTo = -1;
  std::vector<int> closed;
  bool relay = false;
  bool stranger = false;
  std::function<std::string()> prep;
  std::chrono::steady_clock::duration limit{};
  std::function<void(Scratch&)> setUp;
  std::function<void()> anew;
  int ended = -1;  // how the last run ended
  std::chrono::steady_clock::duration took{};  // how long it took, in runAll
  pid_t pid = -1;  // the last start's process (strace, where it runs in front)
  int starts = 0;  // how many times the run has been started
  bool byHand = false;  // whether the test made the area before its first start, not setUp
  bool readied = false;  // whether ready() has been done

  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "gen-run-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error(sysErr("mkdtemp"));
    root = tmpl;
    dir = root / "w";
    fs::create_directory(dir);
  }
  Scratch(const Scratch&) = delete;
  ~Scratch() {
    const std::string said = kWine && ::testing::Test::HasFailure() ? wineSaid() : "";
    if (!said.empty())
      std::fprintf(stderr, "run_test: what Wine said of the run in %s (exit %d):\n%s", dir.c_str(),
                   ended, said.c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << root << ": " << ec.message();
  }

  // Before the first start: note whether the test made the area by hand
  // (anything in it or beside it but strace's log), then make its set-up.
  void ready() {
    if (readied) return;
    readied = true;
    byHand = !fs::is_empty(dir);
    for (const auto& e : fs::directory_iterator(root))
      byHand |= e.path() != dir && e.path().filename() != "trace";
    if (setUp) setUp(*this);
  }

  // Why the last start's state cannot be made again, or nullptr where it can.
  const char* frozen() const {
    if (dir != root / "w") return "as it ran in another area's directory";
    if (errTo >= 0) return "as its stderr was a descriptor of the test's own";
    if (byHand) return "as the test made its area by hand, not by its set-up";
    return nullptr;
  }

  // After a run ended (in `ended`): whether Wine could not start it and the
  // area has been made anew, as its first start found it, for a new start
  // (see wineAgain). Making it anew removes all the area holds, then makes
  // its set-up again; a new strace in front of a new start counts its
  // calls from nothing again, and stops it where it stopped the first.
  bool again() {
    if (!wineAgain(starts, ended, slurp(root / "stderr"), dir, frozen())) return false;
    renew();
    return true;
  }
  // Make the area anew, as its first start found it.
  void renew() {
    for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
    fs::create_directory(dir);
    if (setUp) setUp(*this);
    if (anew) anew();
  }

  pid_t start() {
    const std::string o = (root / "stdout").string(), e = (root / "stderr").string();
    Argv argv = wrap;
    if (kWine) argv.push_back(kRunner);
    // A stranger runs a copy of the program beside `dir`, wherever the
    // build tree lies.
    fs::path exe = kExe;
    if (stranger) {
      exe = root / "gen";
      fs::copy_file(kExe, exe, fs::copy_options::overwrite_existing);
      fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);
    }
    argv.push_back(exe.string());
    argv.insert(argv.end(), args.begin(), args.end());
    const bool traced = !wrap.empty();
    pid = spawn(argv, [&]() -> std::string {
      if (chdir(dir.c_str())) return sysErr("chdir");
      if (!freopen(full ? "/dev/full" : o.c_str(), "w", stdout) ||
          !freopen(e.c_str(), "w", stderr))
        return sysErr("freopen");
      // The signals that a write past the limit or to a closed pipe
      // raises, at their defaults, as a shell leaves them. Windows knows no
      // SIGXFSZ, and a Windows program cannot ignore it for Wine's process,
      // so under Wine it is ignored here, as if the limit were Windows'
      // own: there a write past it fails.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, kWine ? SIG_IGN : SIG_DFL);
      if (deaf) {
        int p[2];
        if (pipe(p) || dup2(p[1], 2) < 0) return sysErr("pipe");
        close(p[0]);
        close(p[1]);
      }
      if (errTo >= 0 && dup2(errTo, 2) < 0) return sysErr("dup2");
      if (fsize) {
        rlimit r{fsize, fsize};
        if (setrlimit(RLIMIT_FSIZE, &r)) return sysErr("setrlimit");
      }
      setenv("LANG", lang.c_str(), 1);
      for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"}) unsetenv(v);
      // The relay trace keeps Wine's default channels, its errors among them.
      if (relay)
        setenv("WINEDEBUG", "+relay", 1);
      else if (errTo < 0)
        setenv("WINEDEBUG", kWineLog, 1);
      if (stranger) {
        // Root may read any directory, so root's run becomes nobody's.
        if (geteuid() == 0) {
          const passwd* pw = getpwnam("nobody");
          if (!pw) return "no user nobody";
          if (chown(".", pw->pw_uid, pw->pw_gid) || setgroups(0, nullptr) ||
              setgid(pw->pw_gid) || setuid(pw->pw_uid))
            return sysErr("becoming nobody");
        }
        if (chmod(".", 0300)) return sysErr("chmod");
      }
      // LeakSanitizer stops the world with ptrace at exit, which fails in
      // a program that strace already traces; a sanitizer build keeps its
      // other checks there.
      if (traced) {
        const char* prev = std::getenv("ASAN_OPTIONS");
        const std::string opts = std::string(prev ? prev : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", opts.c_str(), 1);
      }
      // A run that strace stops must stay stopped until the test lets it
      // go: the kernel sends SIGHUP to a process group with a stopped
      // member when an exit leaves it orphaned within its session, which
      // depends on how the tests were started. In a session of its own
      // (its leader's parent is in another), no exit can do that.
      if (traced && setsid() < 0) return sysErr("setsid");
      if (prep) {
        const std::string why = prep();
        if (!why.empty()) return why;
      }
      // A cap on descriptors counts from 0, so none but the standard ones
      // may stand open beneath it.
      if (nofile) {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        rlimit r{nofile, nofile};
        if (setrlimit(RLIMIT_NOFILE, &r)) return sysErr("setrlimit");
      }
      // Last but one, as the runtime's own start (the loader, the sanitizers)
      // counts against the cap too.
      if (vsize) {
        rlimit r{vsize, vsize};
        if (setrlimit(RLIMIT_AS, &r)) return sysErr("setrlimit");
      }
      // Last, as nothing after it may need them. The run (or strace in
      // front of it, whose log is closed on exec) starts without them.
      for (int fd : closed)
        if (close(fd)) return sysErr("close");
      return "";
    });
    ++starts;
    return pid;
  }

  // Make the set-up, and run to the end, starting again in an area made
  // anew where Wine could not start the run; how it ended.
  int run() {
    ready();
    do ended = reap(start());
    while (again());
    return ended;
  }

  std::string out() const { return slurp(root / "stdout"); }
  // The run's own report, without Wine's debug lines.
  std::string err() const {
    std::string r;
    std::istringstream is(slurp(root / "stderr"));
    for (std::string line; std::getline(is, line);)
      if (!wineDebug(line)) r += line + (is.eof() ? "" : "\n");
    return r;
  }
  // Wine's debug lines of the run, but the relay trace's calls and returns
  // ("0024:Call KERNEL32.MoveFileExA(...)", "0024:Ret  KERNEL32...").
  std::string wineSaid() const {
    static const std::regex relayed("^[0-9a-f]+:(?:Call|Ret) .*");
    std::string r;
    std::istringstream is(slurp(root / "stderr"));
    for (std::string line; std::getline(is, line);)
      if (wineDebug(line) && !std::regex_match(line, relayed)) r += line + "\n";
    return r;
  }
  // The arguments of each call of `fn` in the relay trace, in order: a
  // string's contents, or a number as Wine logs it (hex).
  std::vector<Argv> relayed(const std::string& fn) const {
    std::vector<Argv> v;
    std::istringstream is(slurp(root / "stderr"));
    const std::string head = ":Call KERNEL32." + fn + "(";
    for (std::string line; std::getline(is, line);) {
      const auto at = line.find(head);
      if (!wineDebug(line) || at == std::string::npos) continue;
      std::istringstream as(line.substr(at + head.size(), line.find(')', at) - at - head.size()));
      Argv& a = v.emplace_back();
      for (std::string arg; std::getline(as, arg, ',');) {
        const auto q = arg.find('"');
        a.push_back(q == std::string::npos ? arg : arg.substr(q + 1, arg.rfind('"') - q - 1));
      }
    }
    return v;
  }

  // What `dir`, or the directory `sub` in it, holds.
  Names names(const std::string& sub = "") const {
    Names s;
    for (const auto& e : fs::directory_iterator(dir / sub)) s.insert(e.path().filename().string());
    return s;
  }

  // The six files of an earlier run, all different from this one's.
  void fillOld() const {
    for (const auto& name : kSix) spill(dir / name, old(name));
  }
};

// The cores this process may run on (fewer than the machine's under taskset).
size_t cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set)) return std::max(1u, std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

// Run the generator in every area, as many at once as there are cores
// (two at least); each area's `ended` and `took` tell how its run ended and
// how long it took. `before` runs just before each start of area i, once
// its set-up is made, `after` once it has started. Only these runs are
// waited for, so that other children (a holding program) stay the caller's
// to reap. A run that Wine could not start is started again where its area
// can be made anew (see Scratch::again), up to kWineStarts in all, the hooks
// with it: `before` must make what it makes from nothing.
using Hook = std::function<void(size_t i)>;
void runAll(std::deque<Scratch>& ss, const Hook& before = {}, const Hook& after = {}) {
  using Clock = std::chrono::steady_clock;
  const size_t cap = std::max<size_t>(2, cores());
  struct Live {
    size_t i;
    Clock::time_point since;
    bool killed;
  };
  std::map<pid_t, Live> live;
  // Start area i (its set-up made), with the hooks; false where fork failed.
  const auto launch = [&](size_t i) {
    if (before) before(i);
    const pid_t pid = ss[i].start();
    if (pid < 0) return false;  // reported
    live[pid] = {i, Clock::now(), false};
    if (after) after(i);
    return true;
  };
  size_t next = 0;
  while (next < ss.size() || !live.empty()) {
    while (next < ss.size() && live.size() < cap) {
      ss[next].ready();
      if (!launch(next)) {  // reap those already started
        next = ss.size();
        break;
      }
      ++next;
    }
    usleep(1000);
    for (auto it = live.begin(); it != live.end();) {
      int st = 0;
      const pid_t pid = waitpid(it->first, &st, WNOHANG);
      Live& l = it->second;
      Scratch& s = ss[l.i];
      if (pid == 0 && !l.killed && s.limit.count() && Clock::now() - l.since > s.limit) {
        l.killed = true;
        ADD_FAILURE() << "a run in " << s.dir << " did not end within "
                      << std::chrono::duration_cast<std::chrono::seconds>(s.limit).count()
                      << " s, and was killed";
        kill(it->first, SIGKILL);
      }
      if (pid == 0) {
        ++it;
        continue;
      }
      if (pid < 0) ADD_FAILURE() << sysErr("waitpid");
      s.ended = pid < 0 ? -1 : status(st);
      s.took = Clock::now() - l.since;
      const size_t i = l.i;
      it = live.erase(it);
      if (s.again()) launch(i);
    }
  }
}

// Run the rows of a table that `here` keeps on this platform, side by
// side, each in a scratch area of its own that `ready` prepares, as its
// set-up; then `check` each row with its area.
template <class Rows, class Here, class Ready, class Check>
void runRows(const Rows& cases, Here here, Ready ready, Check check) {
  std::deque<Scratch> ss;
  std::vector<const std::decay_t<decltype(*std::begin(cases))>*> rows;
  for (const auto& c : cases) {
    if (!here(c)) continue;
    rows.push_back(&c);
    ss.emplace_back().setUp = [&ready, &c](Scratch& s) { ready(c, s); };
  }
  runAll(ss);
  for (size_t j = 0; j < rows.size(); ++j) check(*rows[j], ss[j]);
}

// ---- Checks of a run's files and report -----------------------------------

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

// The final names among `left` hold the golden files.
void expectGoldenAmong(const fs::path& dir, const Names& left) {
  Names whole;
  std::set_intersection(left.begin(), left.end(), kSix.begin(), kSix.end(),
                        std::inserter(whole, whole.end()));
  expectGolden(dir, whole);
}

// A failed run's report: one line, starting with what failed on which name.
void expectReport(const Scratch& s, const std::string& head) {
  EXPECT_EQ(s.out(), "");
  const std::string err = s.err();
  EXPECT_EQ(err.substr(0, head.size()), head);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ---- Names as the program takes them, and as bash reads them --------------

// An absolute path as the program takes it: under Wine, on drive Z:, which
// stands for /, with backslashes.
std::string fromRoot(const fs::path& p) {
  std::string a = p.string();
  if (kWine) {
    std::replace(a.begin(), a.end(), '/', '\\');
    a = "Z:" + a;
  }
  return a;
}

// The directory that an operand names, relative to the working directory, as
// the test finds it: Z: is the working directory's drive, and a backslash
// separates like a slash.
std::string onDisk(std::string d) {
  if (d.compare(0, 2, "Z:") == 0) d.erase(0, 2);
  std::replace(d.begin(), d.end(), '\\', '/');
  return d;
}

// The name by which Wine's program looks at path p: under the prefix's
// drive Z:, which stands for /.
[[maybe_unused]] std::string underZ(const fs::path& p) {
  return env("WINEPREFIX", "") + "/dosdevices/z:" + p.string();
}

// The words a POSIX shell makes of `line`: bash's printf of each,
// evaluated, as it reads them.
Argv shellWords(const std::string& line) {
  std::string got;
  const int ended = capture({"/bin/bash", "-c", "printf '%s\\0' " + line}, stdout, got);
  if (ended != 0) return {"(bash exits " + std::to_string(ended) + ": " + got + ")"};
  Argv v;
  for (size_t at = 0, end; (end = got.find('\0', at)) != std::string::npos; at = end + 1)
    v.push_back(got.substr(at, end - at));
  return v;
}

// The words of `text` between its spaces.
Argv spaced(const std::string& text) {
  Argv v;
  std::istringstream is(text);
  for (std::string w; std::getline(is, w, ' ');) v.push_back(w);
  return v;
}

// Whether `piece` is whole UTF-8 characters: each lead byte followed by as
// many continuation bytes as it announces, none cut off at the end.
[[maybe_unused]] bool wholeCharacters(const std::string& piece) {
  for (size_t i = 0; i < piece.size();) {
    const unsigned char b = piece[i];
    const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (!len || i + len > piece.size()) return false;
    for (size_t j = 1; j < len; ++j)
      if ((static_cast<unsigned char>(piece[i + j]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// ---- What the kernel shows ------------------------------------------------

// The calls that the threads of process `pid` are in: for each, the kernel
// shows its number and its arguments in hex (or "running"). A thread that
// this process may not look at (the kernel's own) shows nothing.
Argv callsIn(pid_t pid) {
  Argv v;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    char buf[256];
    const int fd = open((task.path() / "syscall").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t k = fd < 0 ? -1 : read(fd, buf, sizeof buf);
    if (fd >= 0) close(fd);
    v.emplace_back(buf, size_t(std::max<ssize_t>(k, 0)));
  }
  return v;
}

// Whether a thread of any process but this one is in a write or writev on a
// descriptor of the pipe whose inode is `ino`: only the run and what it
// started hold that pipe, and under Wine the write may come from another
// process than the one started.
bool writingTo(ino_t ino) {
  std::error_code ec;
  const std::string self = std::to_string(getpid());
  for (const auto& p : fs::directory_iterator("/proc", ec)) {
    const std::string pid = p.path().filename().string();
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& call : callsIn(std::stoi(pid))) {
      std::istringstream is(call);
      long nr = -1;
      std::string fd;
      if (!(is >> nr >> fd) || (nr != SYS_write && nr != SYS_writev)) continue;
      const fs::path at = p.path() / "fd" / std::to_string(std::stol(fd, nullptr, 16));
      const auto link = fs::read_symlink(at, ec);
      if (!ec && link == "pipe:[" + std::to_string(ino) + "]") return true;
    }
  }
  return false;
}

// What identifies a file and what it holds.
struct Seen {
  ino_t ino;
  std::string text;
  bool operator==(const Seen& o) const { return ino == o.ino && text == o.text; }
};
[[maybe_unused]] std::map<std::string, Seen> seen(const fs::path& dir) {
  std::map<std::string, Seen> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st)) ADD_FAILURE() << sysErr("lstat");
    m[e.path().filename().string()] = {st.st_ino, slurp(e.path())};
  }
  return m;
}

// Whether this process may make a mount namespace of its own (root, where
// the container allows it); "" if it may, else why not.
[[maybe_unused]] const std::string& namespaceProblem() {
  static const std::string problem = [] {
    const int ended = reap(spawn({"/bin/true"}, [] {
      return unshare(CLONE_NEWNS) ? sysErr("unshare") : "";
    }));
    return ended == 0 ? std::string() : "unshare(CLONE_NEWNS) fails here";
  }();
  return problem;
}

// In a mount namespace of the caller's own, bind `what` at `at`: "", or why not.
[[maybe_unused]] std::string bindInNamespace(const fs::path& what, const char* at) {
  if (unshare(CLONE_NEWNS) || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
      mount(what.c_str(), at, nullptr, MS_BIND, nullptr))
    return sysErr("mount");
  return "";
}

// ---- What may stand at a temporary's name ---------------------------------

// The name of a kind of file, for the test's messages.
const char* typeName(fs::file_type t) {
  switch (t) {
    case fs::file_type::none: return "none";
    case fs::file_type::not_found: return "nothing";
    case fs::file_type::regular: return "regular file";
    case fs::file_type::directory: return "directory";
    case fs::file_type::symlink: return "symbolic link";
    case fs::file_type::block: return "block device";
    case fs::file_type::character: return "character device";
    case fs::file_type::fifo: return "FIFO";
    case fs::file_type::socket: return "socket";
    default: return "unknown";
  }
}
std::string typeAt(const fs::path& p) { return typeName(fs::symlink_status(p).type()); }

// What can stand at a temporary's name before the run, and how it is put there.
enum Kind { Symlink, DirSymlink, Dangling, Hardlink, Fifo, Dir };
const char* const kKindName[] = {"symlink to an outside file", "symlink to an outside directory",
                                 "dangling symlink", "hard link to an outside file", "FIFO",
                                 "empty directory"};

// Puts `kind` at `at`; an outside file for links to point at stands in `outside`.
void plant(Kind kind, const fs::path& at, const fs::path& outside) {
  fs::create_directory(outside);
  spill(outside / "f", "precious");
  switch (kind) {
    case Symlink: fs::create_symlink(outside / "f", at); break;
    case DirSymlink: fs::create_directory_symlink(outside, at); break;
    case Dangling: fs::create_symlink(outside / "new", at); break;
    case Hardlink: fs::create_hard_link(outside / "f", at); break;
    case Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << sysErr("mkfifo"); break;
    case Dir: fs::create_directory(at); break;
  }
}

// The outside file is untouched and nothing was created beside it.
void expectOutsideIntact(const fs::path& outside) {
  EXPECT_EQ(slurp(outside / "f"), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// ---- The fixture ----------------------------------------------------------

// Whether Wine's server, `pid` or a child of it (where strace runs it),
// takes clients: it makes its socket in the directory it works in, and a
// connect succeeds once it listens there (the connection, closed at once,
// is a client that went away).
bool serverUp(pid_t pid) {
  const std::string t = std::to_string(pid);
  std::istringstream kids(t + " " + slurp("/proc/" + t + "/task/" + t + "/children"));
  std::error_code ec;
  for (pid_t kid; kids >> kid;) {
    const std::string sock =
        fs::read_symlink("/proc/" + std::to_string(kid) + "/cwd", ec).string() + "/socket";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (ec || sock.size() >= sizeof a.sun_path) continue;
    std::strcpy(a.sun_path, sock.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    if (up) return true;
  }
  return false;
}

class Run : public ::testing::Test {
 protected:
  // Under Wine, each test starts Wine's server itself, outside the program
  // under test, and stops it afterwards: a program run under a file-size
  // limit kills the server if it is the one to start it, strace waits for
  // the helper processes of a server started under it, and a program that
  // starts while the last test's server winds down may fail at once. One
  // program that cannot fail, the help of the program under test, starts
  // the helpers as well. Programs are named by their paths: Wine hands a
  // bare name (cmd) to its start.exe, whose ShellExecuteEx may fail on its
  // own ("Internal error") while the helpers start. The first test also limits
  // the relay trace to the two calls the tests read, in the prefix's
  // registry, and until that has succeeded, each test tries it.
  void SetUp() override {
    if (!kWine) return;
    ASSERT_FALSE(kServer.empty()) << "GEN_SERVER must name the runner's server";
    startServer({});
    if (HasFatalFailure()) return;
    static bool relaySet = false;
    if (relaySet) return;
    const std::string e = wineStep("reg.exe (setting Wine's RelayInclude)",
                                   {kRunner, "C:\\windows\\system32\\reg.exe", "add",
                                    "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t",
                                    "REG_SZ", "/d", "KERNEL32.MoveFileExA;KERNEL32.DeleteFileA", "/f"});
    ASSERT_TRUE(e.empty()) << e;
    relaySet = true;
  }
  void TearDown() override {
    if (kWine) stopServer();
  }

  // Start Wine's server in the foreground, as a child of this process, with
  // `wrap` (strace) in front of it, in place of any that runs; return once
  // it takes clients and the program's help has run. -p keeps it going
  // between clients; it refuses to start beside a server that is still
  // winding down, so any such one is stopped first.
  void startServer(Argv wrap) {
    stopServer();
    wrap.insert(wrap.end(), {kServer, "-f", "-p"});
    server = spawn(wrap, [] { return std::string(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!serverUp(server)) {
      int st = 0;
      if (waitpid(server, &st, WNOHANG) == server) {
        server = -1;
        FAIL() << "Wine's server ended (" << status(st) << ") before it took clients";
      }
      if (std::chrono::steady_clock::now() > until)
        FAIL() << "Wine's server took no clients within 2 minutes";
      usleep(1000);
    }
    const std::string e = wineStep("the warm-up (gen.exe --help)", {kRunner, kExe, "--help"});
    ASSERT_TRUE(e.empty()) << e;
  }

  // A step of Wine's own, no run under test: started again on any failure,
  // up to kWineStarts starts, each failure said with its exit status and its
  // stderr (on the test's output), where Wine logs its error messages and
  // its process channel's warnings too, as in a run (a warm-up was seen to
  // fail once with nothing on stderr). "", or what the last failure was.
  static std::string wineStep(const char* what, Argv argv) {
    argv.insert(argv.begin(), {"/usr/bin/env", std::string("WINEDEBUG=") + kWineLog});
    std::string said;
    for (int i = 1;; ++i) {
      const int ended = quiet(argv, &said);
      if (ended == 0) return "";
      if (i == kWineStarts)
        return std::string(what) + " failed " + std::to_string(i) + " times; the last exited " +
               std::to_string(ended) + ", its stderr:\n" + said;
      std::fprintf(stderr, "%s%s failed (exit %d), start %d of %d; its stderr:\n%s\n", kAgain,
                   what, ended, i + 1, kWineStarts, said.c_str());
    }
  }

  // -k fails when no server runs; -w then waits until none does.
  void stopServer() {
    call({kServer, "-k"});
    call({kServer, "-w"});
    if (server > 0) reap(server);
    server = -1;
  }

  pid_t server = -1;  // the server this test started
};

// ---- Stops at a moment of the run's own -----------------------------------
// strace (in front of the run, see traced) stops the run by SIGSTOP at a
// chosen call and logs the stop in the area's "trace"; the test changes
// something there and lets the run go on.

// Wait until strace logs in s's "trace" that it stopped its tracee by
// SIGSTOP at `moment`; the tracee's pid, which starts the log's line. -1
// where the run (s.pid, strace) ends first, which fails the test unless
// Wine could not start it (whoever reaps the run then sees to it, with
// Scratch::again), or where it never stops within a minute, which fails the
// test.
pid_t awaitStop(Scratch& s, const char* moment) {
  for (int i = 0; i < 60000; ++i) {
    std::istringstream is(slurp(s.root / "trace"));
    for (std::string line; std::getline(is, line);)
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) return std::stoi(line);
    int ended = -1;
    if (over(s.pid, ended)) {
      const std::string said = slurp(s.root / "stderr");
      if (!wineNeverStarted(ended, said))
        ADD_FAILURE() << "the run ended (" << ended << ") before strace stopped it at " << moment
                      << "; its stderr:\n" << said;
      return -1;
    }
    usleep(1000);
  }
  ADD_FAILURE() << "strace never stopped the program at " << moment;
  return -1;
}

// Start the run of s, which strace stops by SIGSTOP at `moment`; the
// stopped program's pid, its tracer in `tracer`. A start that Wine could not
// make is made again in the area made anew. If the run never stops there,
// the test fails, the run is killed, and the result is -1.
[[maybe_unused]] pid_t startStopped(Scratch& s, pid_t& tracer, const char* moment) {
  s.ready();
  for (;;) {
    tracer = s.start();
    const pid_t gen = awaitStop(s, moment);
    if (gen >= 0) return gen;
    kill(tracer, SIGKILL);
    s.ended = reap(tracer);
    if (!s.again()) return -1;
  }
}

// Once strace has stopped the run of s, do `change` and let the run go on:
// the stopped program's pid, or -1 if it never stopped at `moment` (see
// awaitStop).
pid_t goOnAfterStop(Scratch& s, const char* moment, const std::function<void()>& change) {
  const pid_t gen = awaitStop(s, moment);
  if (gen < 0) return -1;
  change();
  EXPECT_EQ(kill(gen, SIGCONT), 0) << sysErr("kill");
  return gen;
}

// Run s, stopped at `moment`, to its end, doing `change` at the stop: how it
// ended (also in s.ended), or -1 if it never stopped there, when the run is
// killed.
[[maybe_unused]] int runStopped(Scratch& s, const char* moment, const std::function<void()>& change) {
  pid_t tracer = -1;
  const pid_t gen = startStopped(s, tracer, moment);
  if (gen < 0) return s.ended = -1;
  change();
  EXPECT_EQ(kill(gen, SIGCONT), 0) << sysErr("kill");
  return s.ended = reap(tracer);
}

// ---- Names that another program holds (Wine) ------------------------------

// Whether a reason is Windows' (or Wine's) words for a name that another
// program holds: not the C runtime's "Permission denied".
bool heldWords(const std::string& reason) {
  for (const char* w : {"Sharing violation.", "Access denied.", "Access is denied.",
                        "The process cannot access the file because it is being used by "
                        "another process."})
    if (reason == w) return true;
  return false;
}

// A name that another program holds open, under Wine: which name, how, and
// what the run must then do. The holder opens the name (before the run, or
// where `own`, at the moment the test stops the run before its first move)
// and lets go `ms` after the run's stderr (its relay trace, then its report)
// first holds `text`: each hold ends at a step of the run's own, never at a
// guess of its speed.
struct Held {
  const char* name = "";
  bool stale = false;      // whether it stands before the run, holding "stale"
  bool own = false;        // whether it is the run's own fresh temporary
  const char* share = "";  // "none"; "rw": all but deletion; "rwd": all
  const char* text = "";   // what ends the hold, ...
  int ms = 0;              // ... this long after it appears
  int ended = 0;
  std::string report;      // the report's first line, without the reason
  bool leftOver = false;   // whether the report goes on: the temporary stays
  Names fresh;             // the final names that hold the new files (others the old)
  bool stays = false;      // whether the held temporary is left
  int tries = 0;           // the calls the failed step made (13, or 26 where each retried a
                           // read-only file at once)
  bool readOnly = false;   // whether the name is read-only before the run, and must be after
};
// A row of Held with the fields that `set` sets, the others as above.
Held held(const std::function<void(Held&)>& set) {
  Held h;
  set(h);
  return h;
}

// How many times the relay trace shows the call that a line of a report
// names: the move of "gen: cannot rename 'A' to 'B': ...", or the removal of
// "gen: cannot remove 'A': ...", A as bash reads it back.
long triesOf(const Scratch& s, const std::string& line) {
  std::smatch m;
  const bool moved = std::regex_search(line, m, std::regex("^gen: cannot rename (.*?) to "));
  if (!moved && !std::regex_search(line, m, std::regex("^gen: cannot remove (.*?): "))) return -1;
  const Argv name = shellWords(m[1].str());
  const auto calls = s.relayed(moved ? "MoveFileExA" : "DeleteFileA");
  return std::count_if(calls.begin(), calls.end(), [&](const Argv& a) {
    return !a.empty() && name.size() == 1 && a[0] == name[0];
  });
}

// Start the holding program in area s, holding `name` in s.dir as `share`
// says until `ms` after `await` (in s.root) holds `text`; its pid.
pid_t startHolder(const Scratch& s, const char* name, const char* share, int ms,
                  const char* text, const char* await = "stderr") {
  return spawn({kRunner, kHold, name, share, std::to_string(ms), "..\\held",
                std::string("..\\") + await, text},
               [&] { return chdir(s.dir.c_str()) ? sysErr("chdir") : ""; });
}

// Wait until the holder of area s has begun its hold.
void awaitHold(const Scratch& s) {
  const fs::path mark = s.root / "held";
  for (int i = 0; i < 120000 && !fs::exists(mark); ++i) usleep(1000);
  ASSERT_TRUE(fs::exists(mark)) << "a holder never began its hold";
}

// Every other file stays whole, old or new; a run that fails has met the
// held name for the whole of its retries and says so in Windows' words.
void expectHeld(const Held& c, const Scratch& s, pid_t holder) {
  SCOPED_TRACE(std::string(c.name) + " held (" + c.share + ") until " + std::to_string(c.ms) +
               " ms after " + c.text);
  EXPECT_EQ(reap(holder), 0) << "the holder did not let go in time";
  EXPECT_EQ(s.ended, c.ended) << s.err();
  EXPECT_EQ(s.out(), "");
  Names left = kSix;
  if (c.stays) left.insert(c.name);
  EXPECT_EQ(s.names(), left);
  for (const auto& name : kSix)
    EXPECT_EQ(slurp(s.dir / name), c.fresh.count(name) ? golden(name) : old(name)) << name;
  if (c.stays) {
    EXPECT_EQ(slurp(s.dir / c.name), c.stale ? "stale" : golden(".20.in"));
  }
  if (c.readOnly) {
    EXPECT_EQ(fs::status(s.dir / c.name).permissions() & fs::perms::owner_write, fs::perms::none)
        << "no longer read-only";
  }
  if (!c.ended) {
    EXPECT_EQ(s.err(), "");
    return;
  }
  // The wait: 13 tries, with pauses of 1, 2, 4, ... 2048 ms between them.
  EXPECT_GE(s.took, std::chrono::seconds(4)) << "gave up before the retries were over";
  // A line of the report: its head, then Windows' words for a held name.
  const auto expectLine = [](const std::string& line, const std::string& head) {
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_TRUE(heldWords(line.substr(std::min(head.size(), line.size())))) << line;
  };
  const Argv report = lines(s.err());
  ASSERT_EQ(report.size(), c.leftOver ? 2u : 1u) << s.err();
  expectLine(report[0], c.report);
  EXPECT_EQ(triesOf(s, report[0]), c.tries) << report[0];
  if (c.leftOver) {
    expectLine(report[1], std::string("gen: cannot remove '") + c.name + "': ");
    EXPECT_EQ(triesOf(s, report[1]), 13) << report[1];
  }
}

// Run each row of `cases` under Wine, over an earlier run's files with the
// relay trace on, and check it. A row's holder begins its hold before its
// run starts or, for the run's own temporary, while strace stops the run
// (by the command `stopped` gives, put in front of the program) before its
// first move.
void runHeld(const std::vector<Held>& cases, Argv (*stopped)(const Scratch&) = nullptr) {
  ASSERT_FALSE(kHold.empty()) << "GEN_HOLD must name the holding program";
  std::deque<Scratch> ss(cases.size());
  std::vector<pid_t> holders(ss.size(), -1);
  // A new start's holder takes the place of the last one's.
  const auto hold = [&](size_t i) {
    const Held& c = cases[i];
    if (holders[i] > 0 && kill(holders[i], SIGKILL) == 0) reap(holders[i]);
    holders[i] = startHolder(ss[i], c.name, c.share, c.ms, c.text);
    awaitHold(ss[i]);
  };
  runAll(
      ss,
      [&](size_t i) {
        Scratch& s = ss[i];
        s.fillOld();
        if (cases[i].stale) spill(s.dir / cases[i].name, "stale");
        if (cases[i].readOnly) fs::permissions(s.dir / cases[i].name, fs::perms::owner_write,
                                               fs::perm_options::remove);
        s.relay = true;
        if (cases[i].own)
          s.wrap = stopped(s);
        else
          hold(i);
      },
      [&](size_t i) {
        if (cases[i].own) goOnAfterStop(ss[i], "its first move", [&] { hold(i); });
      });
  for (size_t i = 0; i < ss.size(); ++i) expectHeld(cases[i], ss[i], holders[i]);
}

#if GEN_HAVE_STRACE
// ---- Fault injection and stops with strace --------------------------------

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
// open file), logging to `log`, with -e inject=... actions.
Argv traced(const Scratch& s, const Argv& names, const fs::path& log, const Argv& injects = {},
            const char* watch = kFileWork) {
  Argv a{kStrace, "-f", "--quiet=all", "-o", log.string(), "-e", watch};
  for (const auto& inject : injects) a.insert(a.end(), {"-e", "inject=" + inject});
  for (const auto& name : names) a.insert(a.end(), {"-P", name, "-P", (s.dir / name).string()});
  a.push_back("--");
  return a;
}

// One call in a strace log: its name ("openat", "write", ...), its first
// argument as logged (a path, or a descriptor such as 11 or AT_FDCWD), the
// first path it names, if any, and what it returned ("3", "-1", ...). Calls
// compare by name and first argument.
struct Call {
  std::string name, arg, path, ret;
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
    const auto q = line.find('"', open), qe = line.find('"', q + 1);
    const auto eq = line.rfind(" = ");
    std::string ret;
    if (eq != std::string::npos) std::istringstream(line.substr(eq + 3)) >> ret;
    v.push_back({line.substr(name, open - name), line.substr(open + 1, end - open - 1),
                 qe == std::string::npos ? "" : line.substr(q + 1, qe - q - 1), ret});
  }
  return v;
}

// How many times a log of the run's file work shows the directory synced
// right after two renames: an fsync that succeeded, of the descriptor that
// the run opened on "." first. Once per case, where each case's renames are
// made durable at once.
int syncsAfterRenames(const std::vector<Call>& log) {
  if (log.empty() || log[0].name != "openat" || log[0].path != ".") return -1;
  int k = 0;
  for (size_t i = 2; i < log.size(); ++i)
    k += log[i - 2].name.find("rename") == 0 && log[i - 1].name.find("rename") == 0 &&
         log[i].name == "fsync" && log[i].arg == log[0].ret && log[i].ret == "0";
  return k;
}

// strace's own complaint where it cannot trace (a container that forbids
// ptrace), or "" where it can. Probed once, with a trivial traced command.
const std::string& straceProblem() {
  static const std::string problem = [] {
    std::string err;
    const int ended =
        capture({kStrace, "-o", "/dev/null", "-e", "trace=none", "--", "/bin/true"}, stderr, err);
    while (!err.empty() && err.back() == '\n') err.pop_back();
    std::replace(err.begin(), err.end(), '\n', ' ');
    return ended == 0 ? std::string() : kStrace + " exits " + std::to_string(ended) + ": " + err;
  }();
  return problem;
}

// The tests that need strace, which stop at once, with strace's own words,
// where it cannot trace.
class Traced : public Run {
 protected:
  void SetUp() override {
    if (!straceProblem().empty())
      FAIL() << "this test needs strace, which cannot trace here: " << straceProblem();
    Run::SetUp();
  }

  // Put `wrap` (strace) in front of the program's file work. Under Wine the
  // creates, removals and renames happen in Wine's server, so there the
  // server runs under it, in place of the one SetUp started, for the rest
  // of the test; the program's own process stays untraced.
  // A start made again starts a new server under it, whose counters start
  // from nothing again.
  void inject(Scratch& s, Argv wrap) {
    if (!kWine) {
      s.wrap = std::move(wrap);
      return;
    }
    startServer(wrap);
    s.anew = [this, wrap] { startServer(wrap); };
  }
};

// strace in front of the program, stopping it just before case t's first
// move, when both of the case's temporaries are written and closed and
// neither is renamed: natively at the rename (strace matches a rename by its
// first name), under Wine at the program's first look at the case's .out
// (by the name under the prefix's drive Z:), which comes right before the
// move.
Argv stopAtMove(const Scratch& s, int t) {
  const std::string out = "." + std::to_string(t) + ".out";
  if (kWine)
    return traced(s, {underZ(s.dir / out)}, s.root / "trace", {"newfstatat:signal=STOP:when=1"},
                  "trace=newfstatat");
  return traced(s, {out + ".tmp"}, s.root / "trace",
                {"?rename,renameat,renameat2:signal=STOP:when=1"},
                "trace=?rename,renameat,renameat2");
}
Argv stopAtFirstMove(const Scratch& s) { return stopAtMove(s, 20); }
#endif

}  // namespace
