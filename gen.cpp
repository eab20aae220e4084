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
// command line gets exit 2 and nothing written. No line of a report holds a
// raw control character: a name that is empty or holds one (C0, DEL, or C1
// in UTF-8) is quoted whole as a POSIX shell reads it back, and any other
// name stands exactly as typed. Files are written in text mode, so on Windows
// their lines end in CR LF; there the directory's name comes from the wide
// command line, and reports reach a console as text, and a file or a pipe
// as UTF-8 in text mode, CR LF too.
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
//   Arg          a character of the command line as the platform hands it
//                over, in which the directory's name is entered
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
//   send(s, k)   write k bytes of a report, UTF-8 text that ends on a whole
//                character, to stderr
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
// The report's buffer: its bytes go out in pieces of at most this many.
const size_t SENT = 4096;
// Room for the longest reason: Windows' words, 512 UTF-16 units in UTF-8.
const size_t WHY = 3 * 512 + 1;

#ifdef _WIN32
#include <fcntl.h>   // _O_TEXT
#include <io.h>      // _open_osfhandle, _dup2, _commit
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The wide command line: a name in any script reaches the directory as it
// was typed, never through the ANSI code page (whose best fit would turn a
// full-width name into a plain one, and a name outside it into "?").
using Arg = wchar_t;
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

// Windows' own words for error e, in the user's language, as UTF-8 on one
// line: taken wide, so that no code page garbles them.
const char* words(DWORD e) {
  static wchar_t w[WHY / 3];
  static char msg[WHY];
  DWORD k = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           e, 0, w, DWORD(std::size(w)), nullptr);
  while (k && (w[k - 1] == L' ' || w[k - 1] == L'\r' || w[k - 1] == L'\n')) --k;
  for (DWORD i = 0; i < k; ++i)
    if (w[i] < L' ') w[i] = L' ';  // a message of several lines
  const int m = k ? WideCharToMultiByte(CP_UTF8, 0, w, int(k), msg, int(sizeof msg - 1), nullptr,
                                        nullptr)
                  : 0;
  if (m > 0)
    msg[m] = 0;
  else
    std::snprintf(msg, sizeof msg, "Windows error %lu", (unsigned long)e);
  return msg;
}

// The reason comes in Windows' words: the C runtime would say "Invalid
// argument" for a file given as the directory.
const char* enter(const Arg* d) {
  return SetCurrentDirectoryW(d) ? nullptr : words(GetLastError());
}

// A console shows text in any script only when given it as text; its code
// page would garble UTF-8 bytes. A file or a pipe gets the UTF-8 bytes, in
// text mode like every other line the C runtime writes.
void send(const char* s, size_t k) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode, done;
  if (!GetConsoleMode(h, &mode)) {
    std::fwrite(s, 1, k, stderr);
    return;
  }
  static wchar_t w[SENT];  // UTF-8 never takes fewer units than UTF-16
  const int m = MultiByteToWideChar(CP_UTF8, 0, s, int(k), w, int(std::size(w)));
  if (m > 0) WriteConsoleW(h, w, DWORD(m), &done, nullptr);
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

using Arg = char;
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
// lands on a standard descriptor, whatever it is. It is opened read-only,
// never created, so that what the run would say on a stream that the caller
// closed stays unsaid, whatever stands at that name; and without waiting,
// as a read-only open of a FIFO there would wait for a writer (nothing ever
// reads these descriptors). open takes the lowest free descriptor, so the
// one that was just found closed.
const char* plug() {
  for (int fd = 0; fd <= 2; ++fd) {
    errno = 0;
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open(NUL_DEV, O_RDONLY | O_NONBLOCK) < 0)
      return why();
  }
  return nullptr;
}
// chdir needs search right on d, as any later step there would.
const char* enter(const Arg* d) { return chdir(d) ? why() : nullptr; }
// stderr is unbuffered: each piece goes out as one write.
void send(const char* s, size_t k) { std::fwrite(s, 1, k, stderr); }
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

// The directory given on the command line, once entered, as the user typed
// it (UTF-8 on Windows); nullptr for the working directory.
const char* base;

// ---- The report --------------------------------------------------------
// A failure's report needs no memory that the run has not had from its
// start, so that it is made whatever memory is left: its lines keep
// pointers to their names (static buffers, or the command line) and a copy
// of each reason, and go out through a fixed buffer.

// The bytes not yet sent. put adds to them; a full buffer goes out up to
// its last whole UTF-8 character, and flush sends the rest.
char sb[SENT];
size_t sn;
void flush(bool all = true) {
  size_t k = sn;
  if (!all) {
    size_t j = sn;  // after the last byte that begins a character
    while (j > 0 && sn - j < 3 && (sb[j - 1] & 0xC0) == 0x80) --j;
    const unsigned char c = j ? sb[j - 1] : 0;
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (j > 1 && j - 1 + len > sn) k = j - 1;  // it waits for the next piece
  }
  send(sb, k);
  std::memmove(sb, sb + k, sn - k);
  sn -= k;
}
void put(const char* s, size_t k) {
  for (size_t i = 0; i < k; ++i) {
    if (sn == sizeof sb) flush(false);
    sb[sn++] = s[i];
  }
}
void put(const char* s) { put(s, std::strlen(s)); }

// The length of the control character that s begins with, which a terminal
// would act on (a line end, a carriage return, an escape, CSI) instead of
// showing: 1 for C0 and DEL, 2 for C1 (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8), else 0. Bytes that are not UTF-8 are not taken for controls.
int ctlAt(const char* s) {
  const unsigned char c = s[0];
  if ((c && c < 0x20) || c == 0x7F) return 1;
  const unsigned char d = c == 0xC2 ? s[1] : 0;
  return d >= 0x80 && d <= 0x9F ? 2 : 0;
}
bool ctl(const char* s) {
  for (; *s; ++s)
    if (ctlAt(s)) return true;
  return false;
}

// One byte of a control character in $'...': its C escape where it has
// one, else three octal digits.
void escape(unsigned char c) {
  const char esc[] = "\a\b\t\n\v\f\r", letter[] = "abtnvfr";
  const char* at = std::strchr(esc, c);
  char e[5] = {'\\'};
  if (at) {
    e[1] = letter[at - esc];
  } else {
    e[1] = char('0' + (c >> 6));
    e[2] = char('0' + (c >> 3 & 7));
    e[3] = char('0' + (c & 7));
  }
  put(e);
}

// Shell quoting, as coreutils gives such names: plain runs in '...', a
// single quote as \', control characters in $'...' (a C1 control as the
// escapes of its two bytes). `qs` is the quote that is open: 0 none, 1
// '...', 2 $'...'.
int qs;
void quote(const char* s) {
  for (; *s; ++s) {
    if (const int k = ctlAt(s)) {
      if (qs != 2) put(qs ? "'$'" : "$'");
      qs = 2;
      for (int i = 0; i < k; ++i) escape(s[i]);
      s += k - 1;
    } else if (*s == '\'') {
      put(qs ? "'\\'" : "\\'");
      qs = 0;
    } else {
      if (qs != 1) put(qs ? "''" : "'");
      qs = 1;
      put(s, 1);
    }
  }
}
// Close the open quote; a name with nothing in it is ''.
void unquote(bool empty) {
  put(empty ? "''" : qs ? "'" : "");
  qs = 0;
}

// Add `name` to the report as the user finds it: under the directory as
// given, joined by the separator that its name uses. "." is the directory
// itself; the null device is nobody's, even once DIR is entered. Only a
// name that is empty or holds a control character (ctlAt) is quoted, whole;
// any other goes as it is.
void putName(const char* name) {
  const char* part[3] = {name, "", ""};
  char sep[2] = {SLASHES[0], 0};
  if (base && name != NUL_DEV) {
    part[0] = base;
    if (std::strcmp(name, ".")) {
      const size_t k = std::strlen(base);
      size_t slash = k;
      while (slash > 0 && !std::strchr(SLASHES, base[slash - 1])) --slash;
      if (slash > 0) sep[0] = base[slash - 1];
      part[1] = k && std::strchr(ENDS, base[k - 1]) ? "" : sep;
      part[2] = name;
    }
  }
  const bool empty = !*part[0] && !*part[1] && !*part[2];
  const bool odd = empty || ctl(part[0]) || ctl(part[2]);
  for (const char* p : part) odd ? quote(p) : put(p);
  if (odd) unquote(empty);
}

// The report's lines: the step that failed, then one for each temporary
// that cannot be removed (two at most).
struct Line {
  const char *what, *name, *to;
  char why[WHY];
};
Line said[3];
int nsaid;
void note(const char* what, const char* name, const char* to, const char* because) {
  Line& l = said[nsaid++];
  l.what = what;
  l.name = name;
  l.to = to;
  const size_t k = std::min(std::strlen(because), sizeof l.why - 1);
  std::memcpy(l.why, because, k);
  l.why[k] = 0;
}
void say(const Line& l) {
  put("gen: cannot ");
  put(l.what);
  put(" ");
  putName(l.name);
  if (l.to) {
    put(" to ");
    putName(l.to);
  }
  put(": ");
  put(l.why);
  put("\n");
}

// Stop the run over a failed file operation: remove the temporaries this run
// made, then say what failed and why, with a further line for each
// temporary that cannot be removed. Files of earlier cases stay in place.
// Each reason is copied as it comes, as the cleanup may reuse the buffer
// that holds the last one, and the report is sent last, so that a report
// which cannot be delivered still leaves no temporary.
[[noreturn]] void die(const char* what, const char* name, const char* because,
                      const char* to = nullptr) {
  note(what, name, to, because);
  // Close a temporary that stdout may hold, so it can be removed.
  if (!shut) std::fclose(stdout);
  const char* mine[] = {own_in ? tin : nullptr, own_out ? tout : nullptr};
  for (const char* tmp : mine)
    if (const char* e = tmp ? drop(tmp) : nullptr) note("remove", tmp, nullptr, e);
  for (int i = 0; i < nsaid; ++i) say(said[i]);
  flush();
  std::exit(1);
}

// Whether stdout rests on the null device.
bool resting;

// Rest stdout on the null device, closing the file it held. "r+" opens it
// without creating or truncating anything: where the device is missing, the
// run stops; where a regular file stands at its name, nothing is written to
// it; and a FIFO there, opened for reading and writing, does not wait for a
// peer (Linux).
void rest() {
  if (resting) return;
  errno = 0;
  if (!std::freopen(NUL_DEV, "r+", stdout)) {
    shut = true;
    die("open", NUL_DEV, why());
  }
  resting = true;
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
  resting = false;  // stdout is the temporary's from here on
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

// A wrong command line: say so, point at the help, and write nothing. The
// argument stands in quotes, in the shell's form where it holds a control
// character.
[[noreturn]] void misuse(const char* what, const char* arg) {
  put("gen: ");
  put(what);
  put(" ");
  if (ctl(arg)) {
    quote(arg);
    unquote(false);
  } else {
    put("'");
    put(arg);
    put("'");
  }
  put("\nTry 'gen --help' for more information.\n");
  flush();
  std::exit(2);
}

// The command line: gen [-h | --help] [--] [DIR]. As GNU tools take them,
// options come first wherever they stand before "--", and the first decides:
// help (one of HELPS) prints the usage, anything else starting with "-" is
// refused. The index of the directory to write into, or 0 for the working
// directory.
int args(int argc, char** argv) {
  int dir = 0, extra = 0;  // the first operand, and the second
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
    } else if (!dir) {
      dir = i;
    } else if (!extra) {
      extra = i;
    }
  }
  if (extra) misuse("extra operand", argv[extra]);
  return dir;
}

// The run, from a command line in UTF-8 (argv) and as the platform handed it
// over (native). A run starts with its standard descriptors all open, so
// that its own files take none of their places, and with stdout on the null
// device, which must be there before anything is written. The directory is
// locked before anything in it is touched, so that a second run there stops
// without harm to the first. Each case is drawn again until its instance
// admits no round trip. The count comes first, so a run stopped at any
// moment leaves only accepted cases.
int run(int argc, char** argv, Arg* const* native) {
  setup();
  const int dir = args(argc, argv);
  if (const char* e = plug()) die("open", NUL_DEV, e);
  rest();
  if (dir) {
    if (const char* e = enter(native[dir])) die("enter", argv[dir], e);
    base = argv[dir];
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

#ifndef GEN_NO_MAIN
#ifdef _WIN32
#include <string>
#include <vector>
// Windows hands the command line over in UTF-16 (wmain: MinGW-w64 links it
// with -municode). Each argument is parsed in UTF-8, which the reports
// carry; an unpaired surrogate, which UTF-8 cannot hold, becomes U+FFFD
// there, while the directory is entered by its own wide name.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> u(argc);
  std::vector<char*> argv(argc + 1);
  for (int i = 0; i < argc; ++i) {
    const int k = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    u[i].resize(k > 0 ? k : 1);
    if (k > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, u[i].data(), k, nullptr, nullptr);
    argv[i] = u[i].data();
  }
  return run(argc, argv.data(), wargv);
}
#else
int main(int argc, char** argv) { return run(argc, argv, argv); }
#endif
#endif
