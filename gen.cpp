// Test data for the round-trip problem.
//
// An instance is a row of n points with rising integer positions. Point i may
// hop to any point within A[i].reach of it; a round trip goes 1 -> n through
// rising indices, then n -> 1 through falling ones, never stopping on the way
// back at a point of the way out, and stopping only at points whose back flag
// is 1 (the landing on point 1 is always allowed).
//
// For the cases 20, 21 and 22 the program draws random 20-point instances until
// one admits no round trip, and writes it as .T.in with the answer file .T.out,
// in the directory named on the command line or else the working directory.
// It reads nothing, prints nothing and exits 0 once all six files are on disk;
// on a failed file operation, or where another run is writing in the same
// directory, it names the step and the file on stderr and exits 1; a wrong
// command line gets exit 2 and nothing written. Files are written in text
// mode, so on Windows their lines end in CR LF.
//
// Cost: the counter enumerates every round trip one by one, at most 3^(n-2)
// of them (< 2^31 for n = 20); memory is the fixed tables alone.
// Verified against an independent dynamic programme over the last stop of
// each leg on random instances, and against a committed golden run.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

// The instance: points 1..n; index 0 and everything beyond n stay zero.
struct Point {
  int pos;    // coordinate on the line
  int reach;  // longest hop (inclusive) that may start here, forward or back
  int back;   // 1 if the point may be a stop on the way back
};
Point A[30];
int Ck[30];  // 1 while the point lies on the forward leg being built
int n;       // number of points

// Return legs from x down to 1 that avoid the marked points. Positions rise,
// so the scan ends at the first point out of reach.
int g(int x) {
  if (x == 1) return 1;
  int s = 0;
  for (int i = x - 1; i >= 1 && A[i].pos >= A[x].pos - A[x].reach; --i)
    if (!Ck[i] && (A[i].back || i == 1)) s += g(i);
  return s;
}

// Round trips whose forward leg, marked in Ck, has reached x so far.
int f(int x) {
  if (x == n) return g(n);
  int s = 0;
  for (int i = x + 1; i <= n && A[i].pos <= A[x].pos + A[x].reach; ++i) {
    Ck[i] = 1;
    s += f(i);
    Ck[i] = 0;
  }
  return s;
}

// Clear both tables, all 30 entries, so nothing of an earlier attempt remains.
void reset() {
  std::fill(A, A + 30, Point{});
  std::fill(Ck, Ck + 30, 0);
}

// One engine for the whole run, with its default seed: the standard fixes its
// sequence, so every platform writes the same files. rd(m) is one draw
// reduced to 0..m-1.
std::mt19937 R;
int rd(int m) { return int(R() % unsigned(m)); }

int B[30];  // position draws; B[0] is the start at 0

// Draw the instance of case t into the point table. The draw order is part of
// the output: n distinct positions (redrawing repeats), of which the n-th is
// never used, then for each point its reach and then its flag.
void draw(int t) {
  reset();
  n = std::min(20, t + 4);
  B[0] = 0;
  for (int i = 1; i <= n; ++i)
    do B[i] = rd(100) + 1;
    while (std::find(B, B + i, B[i]) != B + i);
  std::sort(B, B + n);
  int m = std::min(100, 5 * n);
  for (int i = 0; i < n; ++i) {
    A[i + 1].pos = B[i];
    A[i + 1].reach = rd(m) + 1;
    A[i + 1].back = rd(5) == 0 ? 0 : 1;
  }
  A[n].back = 1;
}

// Final names of the current case's files, and the temporaries they are
// written under: a case appears under its final names only when complete.
char in[16], out[16];
char tin[24], tout[24];
// Which temporaries this run has created and not yet renamed: the only ones
// that a failure may remove.
bool own_in, own_out;
// Whether a failed freopen has closed stdout, which then holds no file.
bool shut;

// The reason a C library call set in errno, or a plain one if it set none.
const char* why() { return errno ? std::strerror(errno) : "I/O error"; }
// The reason a lock fails where another run holds it.
const char BUSY[] = "another run is writing there";

// ---- What differs between the platforms --------------------------------
// Each half gives the same primitives. Those that act on a name return
// nullptr, or the reason they failed.
//   NUL_DEV      where stdout rests while no temporary is being written, so
//                that each is closed before its rename or removal (Windows
//                refuses both on an open file)
//   SLASHES      the separators a directory's name may hold, the first put
//                between a directory and a name unless the directory's name
//                uses another
//   ENDS         the characters that may end a directory's name already
//   HELPS        the arguments that ask for help, and OPTS their line in
//                the usage
//   setup()      what main does before anything else
//   plug()       give each standard descriptor that the run started
//                without to the null device, so that no file of the run's
//                own takes its place: nullptr, or the reason it failed.
//                After the command line, so that help asked for on a
//                closed stdout still fails
//   enter(d)     make directory d the working directory
//   lock(step)   make this run the only one writing in the working
//                directory until it ends, however it ends; where the
//                directory offers no lock at all, go on without one. On
//                failure, step names what failed ("open" or "lock"), and
//                BUSY is the reason where another run holds the lock
//   make(t, c, own)  create temporary t exclusively, onto stdout (which rests
//                on the null device); c says the run has just cleared its
//                name; own is set once the file exists, even if a later step
//                fails
//   commit(f)    get a file's written data to the disk: 0, or nonzero and
//                errno (a file system may report a failed write only here)
//   drop(name)   remove a name that is not a directory; a name that is
//                already gone counts as removed
//   move(t, name)  move a closed temporary onto its final name, replacing an
//                older file there
//   syncDir(step)  make the renames in the working directory durable; on
//                failure, step names what failed ("open" or "sync")
#ifdef _WIN32
#include <fcntl.h>   // _O_TEXT
#include <io.h>      // _open_osfhandle, _dup2, _commit
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

const char NUL_DEV[] = "NUL";
const char SLASHES[] = "\\/", ENDS[] = "\\/:";  // C: alone names the drive's current directory
const char* const HELPS[] = {"-h", "--help", "/?"};  // /? as Windows' own tools take it
#define OPTS "  -h, --help, /?  print this help and exit\n"

// Windows raises no signal at a full file or a closed pipe: the write fails.
void setup() {}
// The lock is a mutex's handle, not a C runtime descriptor, and every file
// of the run's own is put under stdout's descriptor, whichever it is: none
// can take a closed standard stream's place, so there is nothing to plug.
const char* plug() { return nullptr; }
// _commit flushes the file's buffers to the disk (FlushFileBuffers).
int commit(std::FILE* f) { return _commit(_fileno(f)); }

// Windows' own words for error e, without their line end.
const char* words(DWORD e) {
  static char msg[256];
  DWORD k = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           e, 0, msg, sizeof msg, nullptr);
  while (k && std::strchr(" \r\n", msg[k - 1])) msg[--k] = 0;
  if (!k) std::snprintf(msg, sizeof msg, "Windows error %lu", (unsigned long)e);
  return msg;
}

// The reason comes in Windows' words: the C runtime would say "Invalid
// argument" for a file given as the directory.
const char* enter(const char* d) {
  return SetCurrentDirectoryA(d) ? nullptr : words(GetLastError());
}

// Whether error e at the name `at` may pass: another program (a virus
// scanner, an indexer, a backup tool) holds the name for a moment without
// sharing it, which shows as a sharing or lock violation, or as access
// denied where no directory stands at the name (a directory refuses for
// good). Where the run has just removed the name (cleared), the removal may
// still be pending while a program that shares deletion holds the file:
// Windows then reports access denied, Wine that the file exists.
bool held(DWORD e, const char* at, bool cleared) {
  const DWORD a = GetFileAttributesA(at);
  const bool dir = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
         (e == ERROR_ACCESS_DENIED && !dir) ||
         (cleared && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS));
}

// Run op (0, or Windows' error) until it succeeds, trying again while its
// error at `at` may pass, after pauses of 1, 2, 4, ... 2048 ms: about 4 s in
// all. 0, or the last try's error.
template <class Op>
DWORD patient(Op op, const char* at, bool cleared = false) {
  for (DWORD pause = 1;; pause *= 2) {
    const DWORD e = op();
    if (!e || pause > 2048 || !held(e, at, cleared)) return e;
    Sleep(pause);
  }
}

// Windows refuses to remove or replace a read-only file: where op is denied
// and a read-only file (not a directory) stands at `at`, clear that
// attribute and try once more at once. A file that still cannot go gets its
// attribute back.
template <class Op>
DWORD writable(Op op, const char* at) {
  const DWORD e = op();
  const DWORD a = e == ERROR_ACCESS_DENIED ? GetFileAttributesA(at) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) ||
      (a & FILE_ATTRIBUTE_DIRECTORY) || !SetFileAttributesA(at, a & ~FILE_ATTRIBUTE_READONLY))
    return e;
  const DWORD again = op();
  if (again) SetFileAttributesA(at, a);
  return again;
}

// The last call's error, 0 if it succeeded.
DWORD err(BOOL ok) { return ok ? 0 : GetLastError(); }

// DeleteFileA refuses a directory. MoveFileExA replaces an older file at the
// final name and, written through, returns once the move is on disk.
const char* drop(const char* name) {
  const auto del = [&] { return err(DeleteFileA(name)); };
  const DWORD e = patient([&] { return writable(del, name); }, name);
  return e && e != ERROR_FILE_NOT_FOUND ? words(e) : nullptr;
}
const char* move(const char* tmp, const char* name) {
  const auto mv = [&] {
    return err(MoveFileExA(tmp, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  };
  const DWORD e = patient([&] { return writable(mv, name); }, name);
  return e ? words(e) : nullptr;
}

// The C runtime's fopen knows no "x": CREATE_NEW makes the file (refusing
// any name that exists, a link included), and the C runtime takes its handle
// in text mode and puts it under stdout's descriptor. Only a name that the
// run has just cleared is waited for.
const char* make(const char* tmp, bool cleared, bool& own) {
  HANDLE h = INVALID_HANDLE_VALUE;
  const auto fresh = [&] {
    h = CreateFileA(tmp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  };
  if (const DWORD e = cleared ? patient(fresh, tmp, true) : fresh()) return words(e);
  own = true;
  errno = 0;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT);
  if (fd < 0) {
    CloseHandle(h);
    return why();
  }
  const int moved = _dup2(fd, _fileno(stdout));
  _close(fd);
  return moved ? why() : nullptr;
}

// The name of the mutex that locks directory `dir`, into `name`, keyed by
// what identifies the directory itself (its volume's serial number and its
// file index), whatever path names it: 0, or Windows' error, with `opened`
// false where the directory itself could not be opened.
DWORD lockName(const char* dir, char (&name)[64], bool& opened) {
  const HANDLE d = CreateFileA(dir, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  opened = d != INVALID_HANDLE_VALUE;
  if (!opened) return GetLastError();
  BY_HANDLE_FILE_INFORMATION id;
  const DWORD e = err(GetFileInformationByHandle(d, &id));
  CloseHandle(d);
  if (!e)
    std::snprintf(name, sizeof name, "Global\\roundtrip-gen-%08lx-%08lx%08lx",
                  (unsigned long)id.dwVolumeSerialNumber, (unsigned long)id.nFileIndexHigh,
                  (unsigned long)id.nFileIndexLow);
  return e;
}

// A named mutex, named as above. Windows abandons a mutex whose owner ends,
// by a kill too, and removes it with its last handle, which stays open
// until then; it leaves no name on disk. Global\ makes runs of every
// session meet. A directory that cannot
// be opened, or whose identity its file system cannot tell, offers no lock.
// A mutex of that name that this user may not open (another user's run)
// fails the run in Windows' words.
const char* lock(const char*& step) {
  step = "open";
  char name[64];
  bool opened = false;
  if (const DWORD e = lockName(".", name, opened)) {
    const bool none = opened ? e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED ||
                                   e == ERROR_INVALID_PARAMETER
                             : e == ERROR_ACCESS_DENIED;
    return none ? nullptr : words(e);
  }
  step = "lock";
  const HANDLE m = CreateMutexA(nullptr, FALSE, name);
  if (!m) return words(GetLastError());
  switch (WaitForSingleObject(m, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last owner ended without letting go
      return nullptr;
    case WAIT_TIMEOUT:
      return BUSY;
    default:
      return words(GetLastError());
  }
}

// Each move was written through; the C runtime has no directory sync.
const char* syncDir(const char*&) { return nullptr; }

#else
#include <fcntl.h>     // open
#include <sys/file.h>  // flock
#include <unistd.h>    // chdir, fsync, unlink

const char NUL_DEV[] = "/dev/null";
const char SLASHES[] = "/", ENDS[] = "/";
const char* const HELPS[] = {"-h", "--help"};
#define OPTS "  -h, --help  print this help and exit\n"

// A write past a file-size limit, or to a pipe that nobody reads, then fails
// with an error (EFBIG, EPIPE) that the run reports, instead of a signal
// killing the run without a word and with a half-written temporary.
void setup() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}
// A run started with descriptor 0, 1 or 2 closed would get a file of its
// own there: the directory's, for its lock and syncs, at 1 under `gen d >&-`,
// where the first freopen of stdout would close it and the lock with it.
// The null device takes each such place first, as glibc does for
// set-user-ID programs and OpenSSH always: then nothing the run opens ever
// lands on a standard descriptor, whatever it is, and a stream that the
// caller closed stays silent. open takes the lowest free descriptor, so the
// one that was just found closed.
const char* plug() {
  for (int fd = 0; fd <= 2; ++fd) {
    errno = 0;
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open(NUL_DEV, O_RDWR) < 0) return why();
  }
  return nullptr;
}
// chdir needs search right on d, as any later step there would.
const char* enter(const char* d) { return chdir(d) ? why() : nullptr; }
// fsync returns once the file's data and size are on the disk.
int commit(std::FILE* f) { return fsync(fileno(f)); }

// unlink refuses a directory, even one that appears at the name after it
// was looked at (remove would fall back to removing it). An open file
// blocks neither call on POSIX.
const char* drop(const char* name) { return unlink(name) && errno != ENOENT ? why() : nullptr; }
const char* move(const char* tmp, const char* name) {
  return std::rename(tmp, name) ? why() : nullptr;
}

// "x": the create fails on any name that exists, a link or FIFO included.
const char* make(const char* tmp, bool, bool& own) {
  errno = 0;
  if (!std::freopen(tmp, "wx", stdout)) {
    shut = true;
    return why();
  }
  own = true;
  return nullptr;
}

// The working directory, open from the lock to the end of the run for its
// lock and its syncs; -1 where it cannot be opened.
int dirFd = -1;

// flock on the directory itself: it belongs to the directory, whatever path
// names it, leaves no name on disk, and the kernel lets go when the process
// ends, however it ends. A directory that may be written and searched but
// not read cannot be opened (EACCES), and some file systems offer no flock
// (ENOLCK, EOPNOTSUPP, EINVAL), or emulate it with byte-range locks whose
// exclusive kind needs a descriptor open for writing, which a directory's
// never is (NFS: EBADF): there the run goes on without a lock. Any other
// failure is real.
const char* lock(const char*& step) {
  step = "open";
  errno = 0;
  dirFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == EACCES ? nullptr : why();
  step = "lock";
  if (!flock(dirFd, LOCK_EX | LOCK_NB)) return nullptr;
  if (errno == EWOULDBLOCK) return BUSY;
  const bool none = errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF;
  return none ? nullptr : why();
}

// A rename reaches the disk only when its directory is synced (ext4 and XFS
// among others). Where that cannot be done at all, it is skipped, as
// databases skip it: a directory that could not be opened (above), and file
// systems that cannot sync a directory (network shares, FUSE: EINVAL, or
// EROFS, which fsync's manual gives for the same case). Any other failure
// is real.
const char* syncDir(const char*& step) {
  step = "sync";
  return dirFd >= 0 && fsync(dirFd) && errno != EINVAL && errno != EROFS ? why() : nullptr;
}
#endif
// ---- End of what differs ----------------------------------------------

// The directory given on the command line, once entered; nullptr for the
// working directory.
const char* base;

// The report of a failure as it is put together: as long as the names in it
// need, however long the directory's name.
std::string report;

// Add `name` to the report as the user finds it: under the directory as
// given, joined by the separator that its name uses. "." is the directory
// itself; the null device is nobody's.
void addName(const char* name) {
  if (!base || name == NUL_DEV) {
    report += name;
  } else if (!std::strcmp(name, ".")) {
    report += base;
  } else {
    const std::string d = base;
    const size_t slash = d.find_last_of(SLASHES);
    report += d;
    if (!std::strchr(ENDS, d.back())) report += slash == d.npos ? SLASHES[0] : d[slash];
    report += name;
  }
}

// Stop the run over a failed file operation: remove the temporaries this run
// made, then say what failed and why, with a further line for each
// temporary that cannot be removed. Files of earlier cases stay in place.
// The report is put together first, as the cleanup may reuse the buffer
// that holds the reason, and sent last, so that a report which cannot be
// delivered still leaves no temporary.
[[noreturn]] void die(const char* what, const char* name, const char* because,
                      const char* to = nullptr) {
  report += std::string("gen: cannot ") + what + " ";
  addName(name);
  if (to) {
    report += " to ";
    addName(to);
  }
  report += std::string(": ") + because + "\n";
  // Close a temporary that stdout may hold, so it can be removed.
  if (!shut) std::fclose(stdout);
  const char* mine[] = {own_in ? tin : nullptr, own_out ? tout : nullptr};
  for (const char* tmp : mine)
    if (const char* e = tmp ? drop(tmp) : nullptr) {
      report += "gen: cannot remove ";
      addName(tmp);
      report += std::string(": ") + e + "\n";
    }
  std::fputs(report.c_str(), stderr);
  std::exit(1);
}

// Rest stdout on the null device, closing the file it held.
void rest() {
  errno = 0;
  if (!std::freopen(NUL_DEV, "w", stdout)) {
    shut = true;
    die("open", NUL_DEV, why());
  }
}

// Point stdout at a new temporary of this run's own. Whatever stands at the
// name goes first: a stale temporary, a FIFO, a link (the link itself, never
// what it points to). A directory is left in place and reported; where
// nothing stands, nothing is removed, so a failure is the create's. The
// create is exclusive, so a link or FIFO put at the name after its clearing
// is refused, not followed. Closing the previous file ignores errors: that
// file has been flushed, checked and synced before.
void create(const char* tmp, bool& own) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(tmp, ec);
  if (std::filesystem::is_directory(st)) die("create", tmp, std::strerror(EISDIR));
  const bool cleared = std::filesystem::exists(st);
  if (cleared)
    if (const char* e = drop(tmp)) die("remove", tmp, e);
  rest();
  if (const char* e = make(tmp, cleared, own)) die("create", tmp, e);
  // From here on errno is left to the writes: the C runtime sets it at the
  // write that fails (Windows' msvcrt during printf), and check reports it.
  errno = 0;
}

// Flush stdout, check that every write to it went through, and sync it.
void check(const char* tmp) {
  if (std::fflush(stdout) || std::ferror(stdout)) die("write", tmp, why());
  errno = 0;
  if (commit(stdout)) die("sync", tmp, why());
}

// Put a temporary in place, after which it is no longer this run's to remove.
void place(const char* tmp, const char* name, bool& own) {
  if (const char* e = move(tmp, name)) die("rename", tmp, e, name);
  own = false;
}

// Write the accepted instance of case t and its answer. The answer takes its
// final name first: it never changes, so whatever stops the run between the
// two renames, no new input file stands without its answer. The directory's
// sync then makes both renames durable.
void save(int t) {
  std::sprintf(in, ".%d.in", t);
  std::sprintf(out, ".%d.out", t);
  std::sprintf(tin, "%s.tmp", in);
  std::sprintf(tout, "%s.tmp", out);
  create(tin, own_in);
  std::printf("%d\n", n);
  for (int i = 1; i <= n; ++i)
    std::printf("%d %d %d\n", A[i].pos, A[i].reach, A[i].back);
  check(tin);
  create(tout, own_out);
  std::printf("I will solve 1000 problems.");
  check(tout);
  rest();
  place(tout, out, own_out);
  place(tin, in, own_in);
  const char* step = "sync";
  if (const char* e = syncDir(step)) die(step, ".", e);
}

const char USAGE[] =
    "Usage: gen [DIR]\n"
    "Write three test cases of the round-trip problem into DIR, or into the\n"
    "working directory: the inputs .20.in, .21.in and .22.in and their answers\n"
    ".20.out, .21.out and .22.out. DIR must exist; earlier files of these names\n"
    "in it are replaced.\n"
    "\n" OPTS
    "\n"
    "Exit status: 0 once all six files are on disk; 1 if DIR cannot be entered,\n"
    "another run is writing there, a file step failed or this help cannot be\n"
    "written, as a line on standard error says; 2 for a wrong command line.\n";

// A wrong command line: say so, point at the help, and write nothing.
[[noreturn]] void misuse(const char* what, const char* arg) {
  std::fprintf(stderr, "gen: %s '%s'\nTry 'gen --help' for more information.\n", what, arg);
  std::exit(2);
}

// The command line: gen [-h | --help] [--] [DIR]. As GNU tools take them,
// options come first wherever they stand before "--", and the first decides:
// help (one of HELPS) prints the usage, anything else starting with "-" is
// refused. The directory to write into, or nullptr for the working
// directory.
const char* args(int argc, char** argv) {
  int k = 0;  // operands, gathered in argv[1..k]
  bool opts = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool help = std::any_of(std::begin(HELPS), std::end(HELPS),
                                  [&](const char* h) { return !std::strcmp(a, h); });
    if (opts && !std::strcmp(a, "--")) {
      opts = false;
    } else if (opts && (help || a[0] == '-')) {
      if (!help) misuse("unrecognized option", a);
      std::fputs(USAGE, stdout);
      if (std::fflush(stdout) || std::ferror(stdout)) die("write", "standard output", why());
      std::exit(0);
    } else {
      argv[++k] = argv[i];
    }
  }
  if (k > 1) misuse("extra operand", argv[2]);
  return k ? argv[1] : nullptr;
}

#ifndef GEN_NO_MAIN
// A run starts with its standard descriptors all open, so that its own files
// take none of their places. The directory is locked before anything in it
// is touched, so that a second run there stops without harm to the first.
// Each case is drawn again until its instance admits no round trip. The
// count comes first, so a run stopped at any moment leaves only accepted
// cases.
int main(int argc, char** argv) {
  setup();
  const char* dir = args(argc, argv);
  if (const char* e = plug()) die("open", NUL_DEV, e);
  if (dir) {
    if (const char* e = enter(dir)) die("enter", dir, e);
    base = dir;
  }
  const char* step = "lock";
  if (const char* e = lock(step)) die(step, ".", e);
  for (int t = 20; t <= 22;) {
    draw(t);
    if (f(1) > 0) continue;
    save(t);
    ++t;
  }
  return 0;
}
#endif
