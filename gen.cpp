// Test data for the round-trip problem.
//
// An instance is a row of n points with rising integer positions. Point i may
// hop to any point within A[i].reach of it; a round trip goes 1 -> n through
// rising indices, then n -> 1 through falling ones, never stopping on the way
// back at a point of the way out, and stopping only at points whose back flag
// is 1 (the landing on point 1 is always allowed).
//
// For the cases 20, 21 and 22 the program draws random 20-point instances until
// one admits no round trip, and writes it as .T.in with the answer file .T.out.
// It reads nothing, prints nothing and exits 0 once all six files are on disk;
// on a failed file operation it names the step and the file on stderr and
// exits 1. Files are written in text mode, so on Windows their lines end in
// CR LF.
//
// Cost: the counter enumerates every round trip one by one, at most 3^(n-2)
// of them (< 2^31 for n = 20); memory is the fixed tables alone.
// Verified against an independent dynamic programme over the last stop of
// each leg on random instances, and against a committed golden run.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <fcntl.h>     // _O_CREAT, _O_EXCL, ...
#include <io.h>        // _open, _dup2, _commit
#include <sys/stat.h>  // _S_IREAD, _S_IWRITE
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // DeleteFileA, MoveFileExA, Sleep, FormatMessageA
#else
#include <fcntl.h>   // open
#include <unistd.h>  // fsync, unlink, close
#endif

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

// Where stdout rests while no temporary is being written, so that every
// temporary is closed before it is renamed or removed (Windows refuses both
// on an open file).
#ifdef _WIN32
const char NUL_DEV[] = "NUL";
#else
const char NUL_DEV[] = "/dev/null";
#endif

// Get a file's written data to the disk: a file system may report a failed
// write only here. fsync on POSIX, _commit on the Windows C runtime.
#ifdef _WIN32
int commit(std::FILE* f) { return _commit(_fileno(f)); }
#else
int commit(std::FILE* f) { return fsync(fileno(f)); }
#endif

// The reason a C library call set in errno, or a plain one if it set none.
const char* why() { return errno ? std::strerror(errno) : "I/O error"; }

#ifdef _WIN32
// Windows' own words for error e, without their line end.
const char* words(DWORD e) {
  static char msg[256];
  DWORD k = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           e, 0, msg, sizeof msg, nullptr);
  while (k && std::strchr(" \r\n", msg[k - 1])) msg[--k] = 0;
  if (!k) std::snprintf(msg, sizeof msg, "Windows error %lu", (unsigned long)e);
  return msg;
}

// Whether error e means that another program holds the name `at` open for
// a moment without sharing it, as a virus scanner, an indexer or a backup
// tool may: a sharing or lock violation, or access denied where no
// directory stands at the name (a directory refuses for good).
bool held(DWORD e, const char* at) {
  const DWORD a = GetFileAttributesA(at);
  const bool dir = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
         (e == ERROR_ACCESS_DENIED && !dir);
}

// Run op on names a and b until it succeeds; 0, or Windows' error for the
// last try. A held name (b, or a where there is no b) is tried again after
// pauses of 1, 2, 4, ... 2048 ms, about 4 s in all.
DWORD patient(BOOL (*op)(const char*, const char*), const char* a, const char* b) {
  for (DWORD pause = 1;; pause *= 2) {
    if (op(a, b)) return 0;
    const DWORD e = GetLastError();
    if (pause > 2048 || !held(e, b ? b : a)) return e;
    Sleep(pause);
  }
}

// DeleteFileA refuses a directory. MoveFileExA replaces an older file at
// the final name and, written through, returns once the move is on disk.
BOOL del(const char* a, const char*) { return DeleteFileA(a); }
BOOL mv(const char* a, const char* b) {
  return MoveFileExA(a, b, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Remove a name that is not a directory, and move a complete, closed
// temporary onto its final name: nullptr, or the reason it failed.
const char* drop(const char* name) {
  const DWORD e = patient(del, name, nullptr);
  return e ? words(e) : nullptr;
}
const char* move(const char* tmp, const char* name) {
  const DWORD e = patient(mv, tmp, name);
  return e ? words(e) : nullptr;
}
#else
// unlink refuses a directory, even one that appears at the name after it
// was looked at (remove would fall back to removing it). An open file
// blocks neither call on POSIX.
const char* drop(const char* name) { return unlink(name) ? why() : nullptr; }
const char* move(const char* tmp, const char* name) {
  return std::rename(tmp, name) ? why() : nullptr;
}
#endif

// Stop the run over a failed file operation: remove the temporaries this run
// made, then say what failed and why, with a further line for a temporary
// that cannot be removed. Files of earlier cases stay in place. The cleanup
// comes first, so that a report which cannot be delivered (stderr a pipe
// that nobody reads raises SIGPIPE) still leaves no temporary.
[[noreturn]] void die(const char* what, const char* name, const char* because,
                      const char* to = nullptr) {
  char line[1024];
  size_t k = std::snprintf(line, sizeof line, "gen: cannot %s %s%s%s: %s\n", what, name,
                           to ? " to " : "", to ? to : "", because);
  // Close a temporary that stdout may hold, so it can be removed. freopen
  // closes it even when it then fails to open the null device.
  if (!std::freopen(NUL_DEV, "w", stdout)) {
  }
  const char* mine[] = {own_in ? tin : nullptr, own_out ? tout : nullptr};
  for (const char* tmp : mine) {
    const char* e = tmp ? drop(tmp) : nullptr;
    if (e && k < sizeof line)
      k += std::snprintf(line + k, sizeof line - k, "gen: cannot remove %s: %s\n", tmp, e);
  }
  std::fputs(line, stderr);
  std::exit(1);
}

// Rest stdout on the null device, closing the file it held.
void rest() {
  errno = 0;
  if (!std::freopen(NUL_DEV, "w", stdout)) die("open", NUL_DEV, why());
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
  if (std::filesystem::exists(st))
    if (const char* e = drop(tmp)) die("remove", tmp, e);
#ifdef _WIN32
  // The Windows C runtime's fopen knows no "x": the file is created
  // exclusively as a descriptor in text mode and put under stdout, which
  // rests on the null device meanwhile.
  rest();
  errno = 0;
  const int fd = _open(tmp, _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (fd < 0) die("create", tmp, why());
  own = true;
  const int moved = _dup2(fd, _fileno(stdout));
  _close(fd);
  if (moved) die("create", tmp, why());
#else
  errno = 0;
  if (!std::freopen(tmp, "wx", stdout)) die("create", tmp, why());
  own = true;
#endif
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

#ifdef _WIN32
// Each move was written through; the Windows C runtime has no directory
// sync.
void syncDir() {}
#else
// A rename reaches the disk only when its directory is synced (ext4 and XFS
// among others): sync the working directory after each case's renames.
// Where that cannot be done at all, it is skipped, as databases skip it: a
// directory that may be written and searched but not read cannot be opened
// (EACCES), and some file systems (network shares, FUSE) cannot sync a
// directory (EINVAL, or EROFS, which fsync's manual gives for the same
// case). Any other failure is real.
void syncDir() {
  errno = 0;
  const int d = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 && errno == EACCES) return;
  if (d < 0) die("open", ".", why());
  if (fsync(d) && errno != EINVAL && errno != EROFS) die("sync", ".", why());  // the exit closes d
  close(d);
}
#endif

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
  syncDir();
}

#ifndef GEN_NO_MAIN
// Each case is drawn again until its instance admits no round trip. The count
// comes first, so a run stopped at any moment leaves only accepted cases.
int main() {
  for (int t = 20; t <= 22;) {
    draw(t);
    if (f(1) > 0) continue;
    save(t);
    ++t;
  }
  return 0;
}
#endif
