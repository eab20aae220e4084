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
// on a failed file operation (a temporary's close among them, as some file
// systems report a failed write only there), or where another run is
// writing in the same directory, it names the step and the file on stderr
// and exits 1; a wrong command line gets exit 2 and nothing written. On
// Windows each reason is in Windows' words. A report quotes every name
// whole, in a variant of coreutils' shell-escape style, which bash reads
// back to the name's bytes ('' for the empty name), so that no two names
// give the same bytes, and escapes the characters of the kinds that
// Unicode's classes name:
//   - a control (C0, DEL, C1) or a format character (Cf: the bidi controls,
//     the zero-width joiners and spaces, the byte-order mark, tags, ...);
//   - a space other than U+0020, or the line or paragraph separator;
//   - any other default-ignorable code point (variation selectors, fillers);
//   - a noncharacter;
//   - a byte that is not part of well-formed UTF-8;
// each written as the escapes of its bytes in $'...'. Every other character
// (letters, marks, digits, symbols and emoji of any script, private-use and
// unassigned code points) stands as typed, though some terminals draw some
// of them as nothing or as a blank (combining marks, unassigned code
// points, U+2800), and some pairs of names alike (precomposed and
// decomposed letters, bidi text). Unlike coreutils, which quotes a plain
// name in some messages and not in others, writes a name holding a single
// quote in double quotes ("it's") and, in a UTF-8 locale, leaves format
// characters, ignorables and U+00A0 raw, a report quotes every name in
// single quotes, a single quote in it as \', and escapes those, whatever
// the locale. Files are written in text mode, so on Windows their lines
// end in CR LF; there the directory's name comes from the wide command
// line, and reports reach a console as text, and a file or a pipe as UTF-8
// in text mode, CR LF too.
//
// Cost: the counter enumerates every round trip one by one, at most 3^(n-2)
// of them (< 2^31 for n = 20); memory is the fixed tables, the recursion's
// stack (about 2n frames deep) and the C library's stdio buffers.
// Verified against an independent dynamic programme over the last stop of
// each leg on random instances, and against a committed golden run; the
// report's UTF-8 decoder against a second one built the other way round,
// and its table of escaped characters against Unicode's own files.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// ---- The report --------------------------------------------------------
// A failure's report needs no memory that the run has not had from its
// start, so that it is made whatever memory is left: its lines keep
// pointers to their names (static buffers, or the command line) and a copy
// of each reason, and go out through a fixed buffer.

// The reason a failed C library call left (why(), the platform's), once
// clear() has wiped the last one before the call.
void clear();
const char* why();
// The reason a lock fails where another run holds it.
const char BUSY[] = "another run is writing there";
// Room for the longest reason: Windows' words, 512 UTF-16 units in UTF-8.
const size_t WHY = 3 * 512 + 1;

// The platform's: writes k bytes of the report, whole characters, to stderr.
void send(const char* s, size_t k);

// The bytes not yet sent, which go out in pieces of at most SENT bytes. put
// adds to them; a full buffer goes out up to its last whole UTF-8
// character, and flush sends the rest.
const size_t SENT = 4096;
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

// What a report escapes in a name, besides a byte that is not part of
// well-formed UTF-8: the controls, format characters, spaces other than
// U+0020, other default-ignorable code points and noncharacters, as Unicode
// 15.0's UnicodeData.txt, DerivedCoreProperties.txt and PropList.txt name
// them (a terminal may act on these, hide them, or draw them as a space);
// tests/escaped.py prints this table from those files, and each group holds
// only what no group above it holds. Other characters stand as typed, though
// a terminal may draw some of them as nothing too (see the opening comment).
const struct {
  char32_t lo, hi;
} ODD[] = {
    // a control: C0, DEL or C1
    {0x0000, 0x001F}, {0x007F, 0x009F},
    // a space other than U+0020, or the line or paragraph separator
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
    // a format character: bidi controls, joiners, invisible operators, tags, ...
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    // any other default-ignorable code point: fillers, variation selectors, ...
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180D},
    {0x180F, 0x180F}, {0x2065, 0x2065}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0000}, {0xE0002, 0xE001F},
    {0xE0080, 0xE0FFF},
    // a noncharacter: U+FDD0 to U+FDEF, and the last two of each plane
    {0xFDD0, 0xFDEF}, {0xFFFE, 0xFFFF}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
    {0x3FFFE, 0x3FFFF}, {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF},
    {0x6FFFE, 0x6FFFF}, {0x7FFFE, 0x7FFFF}, {0x8FFFE, 0x8FFFF},
    {0x9FFFE, 0x9FFFF}, {0xAFFFE, 0xAFFFF}, {0xBFFFE, 0xBFFFF},
    {0xCFFFE, 0xCFFFF}, {0xDFFFE, 0xDFFFF}, {0xEFFFE, 0xEFFFF},
    {0xFFFFE, 0xFFFFF}, {0x10FFFE, 0x10FFFF},
};

// Whether a report escapes code point cp.
bool hides(char32_t cp) {
  return std::any_of(std::begin(ODD), std::end(ODD),
                     [&](const auto& r) { return cp >= r.lo && cp <= r.hi; });
}

// The character that s begins with (not its end): its length in bytes, and
// in `esc` whether a report escapes it. A byte that does not begin
// well-formed UTF-8 (an overlong form, a surrogate, a code point beyond
// U+10FFFF, a lead byte short of its continuations) is a character of one
// byte, and escaped. Each continuation byte is read only once the one before
// it has passed, so the NUL at a name's end stops the scan.
int unit(const char* s, bool& esc) {
  const unsigned char c = s[0];
  // The continuation bytes that c announces, its bits of the code point, and
  // the range of the first continuation byte, which rules out the overlong
  // forms (after E0 and F0), the surrogates (after ED) and everything beyond
  // U+10FFFF (after F4); C0, C1 and F5 to FF begin nothing.
  int k = 0;
  char32_t cp = c;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    k = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    k = 2, cp = c & 0x0F;
    lo = c == 0xE0 ? 0xA0 : lo;
    hi = c == 0xED ? 0x9F : hi;
  } else if (c >= 0xF0 && c <= 0xF4) {
    k = 3, cp = c & 0x07;
    lo = c == 0xF0 ? 0x90 : lo;
    hi = c == 0xF4 ? 0x8F : hi;
  } else if (c >= 0x80) {
    esc = true;
    return 1;
  }
  for (int i = 1; i <= k; ++i, lo = 0x80, hi = 0xBF) {
    const unsigned char d = s[i];
    if (d < lo || d > hi) {
      esc = true;
      return 1;
    }
    cp = cp << 6 | (d & 0x3F);
  }
  esc = hides(cp);
  return k + 1;
}

// One byte of an escaped character in $'...': its C escape where it has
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

// A name in quotes that bash reads back to its bytes, in a variant of
// coreutils' shell-escape style: plain runs in '...', a single quote as \'
// (where coreutils would put the name in double quotes), and each
// character that ODD names, or byte that is not UTF-8, in $'...' as the
// escapes of its bytes. quote() adds a piece of a name; unquote() closes the
// quote that is open, and writes '' for a name with nothing in it. `qs` is
// the quote that is open: 0 none, 1 '...', 2 $'...'.
int qs;
void quote(const char* s) {
  for (int k; *s; s += k) {
    bool e = false;
    k = unit(s, e);
    if (e) {
      if (qs != 2) put(qs ? "'$'" : "$'");
      qs = 2;
      for (int i = 0; i < k; ++i) escape(s[i]);
    } else if (*s == '\'') {
      put(qs ? "'\\'" : "\\'");
      qs = 0;
    } else {
      if (qs != 1) put(qs ? "''" : "'");
      qs = 1;
      put(s, k);
    }
  }
}
void unquote(bool empty) {
  put(empty ? "''" : qs ? "'" : "");
  qs = 0;
}

// ---- What differs between the platforms --------------------------------
// Each half gives the same primitives. Those that act on a name return
// nullptr, or the reason they failed, in the platform's words: on Windows,
// where a C runtime call failed, the words of the Windows error that the
// runtime kept, and its own text only where it kept none; lock() may give
// BUSY, and stands() says what it found. Under Wine, builds on both of
// Windows' C runtimes, msvcrt.dll and the UCRT, pass the same tests.
//   clear(), why()  wipe the last failure's reason, and give the reason of
//                the C library call that failed since ("I/O error" where it
//                left none)
//   Arg          a character of the command line as the platform hands it
//                over, in which the directory's name is entered
//   NUL_DEV      the null device, where stdout rests between files
//   SLASHES      the separators a directory's name may hold, the first put
//                between a directory and a name unless the directory's name
//                uses another
//   ENDS         the characters that may end a directory's name already
//   HELPS        the arguments that ask for help, and OPTS their line in
//                the usage
//   setup()      what the run does before anything else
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
//   park(tmp, shut)  put stdout on the null device at once, closing the
//                file it held: never creating, truncating or waiting,
//                whatever stands at the device's name. Where tmp, that file
//                is a temporary of the run's own, and its close is checked
//                (a file system may report a failed write only there):
//                shut is set where it is the close that failed
//   isDir()      the reason to give for a directory at a temporary's name,
//                or nullptr where make() meets it and says so itself
//   stands(name) what stands at a name, not following a link: Nothing (or
//                nothing that can be told), a Dir, or Other; it allocates
//                nothing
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
//   syncDir()    make the renames in the working directory durable
enum Stands { Nothing, Dir, Other };  // what stands() finds at a name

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

// A C runtime call that fails for a Windows error keeps that error beside
// errno, in _doserrno (msvcrt.dll and the UCRT alike): its words are
// Windows' own, in the user's language, where errno's text would be the
// runtime's English, and sometimes wrong (a closed pipe is "Invalid
// argument" there). Only a failure with no Windows error behind it (a
// write that the system cut short without one) gets the runtime's text.
void clear() {
  errno = 0;
  _doserrno = 0;
}
const char* why() {
  return _doserrno ? words(_doserrno) : errno ? std::strerror(errno) : "I/O error";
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

// Remove the directory link (a symbolic link or a junction to a directory)
// at `name` itself, never its target, which DeleteFileA cannot do: it is
// opened as the link, checked to be a link still, and deleted through that
// handle, so that a real directory put at the name meanwhile is refused as
// DeleteFileA refuses one. 0, or Windows' error.
DWORD unlinkDir(const char* name) {
  const HANDLE h = CreateFileA(name, DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO tag;
  DWORD e = err(GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag));
  if (!e && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) e = ERROR_ACCESS_DENIED;
  FILE_DISPOSITION_INFO gone{TRUE};
  if (!e) e = err(SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone));
  CloseHandle(h);
  return e;
}

// DeleteFileA refuses a directory; a directory link goes as above.
// MoveFileExA replaces an older file at the final name and, written
// through, returns once the move is on disk.
const char* drop(const char* name) {
  const DWORD a = GetFileAttributesA(name);
  const bool link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
                    (a & FILE_ATTRIBUTE_REPARSE_POINT);
  const auto del = [&] { return link ? unlinkDir(name) : err(DeleteFileA(name)); };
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

// NUL is a device that no file can stand in for, and opens at once. "r+"
// opens it without creating or truncating anything. freopen closes the
// file it held without a word, so a temporary's descriptor is duplicated
// first, and the close of that last one is checked. (Closing the stream's
// own descriptor first instead would leave freopen to close a descriptor
// that is gone: Microsoft documents that the UCRT's _close then calls the
// invalid-parameter handler, which ends the program by default, though
// Wine's lets it pass.)
const char* park(bool tmp, bool& shut) {
  clear();
  const int keep = tmp ? _dup(_fileno(stdout)) : -1;
  shut = tmp && keep < 0;
  if (shut) return why();
  clear();
  if (!std::freopen(NUL_DEV, "r+", stdout)) {
    const char* e = why();
    if (keep >= 0) _close(keep);
    return e;
  }
  clear();
  shut = keep >= 0 && _close(keep);
  return shut ? why() : nullptr;
}

// CreateFileA meets a directory at a temporary's name in make(), and says
// what it met in Windows' words.
const char* isDir() { return nullptr; }

// A directory link (a reparse point) is no directory to keep: like any link
// it is removed itself (drop), never followed.
Stands stands(const char* name) {
  const DWORD a = GetFileAttributesA(name);
  if (a == INVALID_FILE_ATTRIBUTES) return Nothing;
  const bool dir = (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
  return dir ? Dir : Other;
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
  clear();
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
const char* syncDir() { return nullptr; }

#else
#include <fcntl.h>     // open
#include <sys/file.h>  // flock
#include <sys/stat.h>  // lstat
#include <unistd.h>    // chdir, fsync, unlink

using Arg = char;
const char NUL_DEV[] = "/dev/null";
const char SLASHES[] = "/", ENDS[] = "/";
const char* const HELPS[] = {"-h", "--help"};
#define OPTS "  -h, --help  print this help and exit\n"

void clear() { errno = 0; }
const char* why() { return errno ? std::strerror(errno) : "I/O error"; }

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
// reads these descriptors), and with O_NOCTTY, as in park(). open takes the
// lowest free descriptor, so the one that was just found closed.
const char* plug() {
  for (int fd = 0; fd <= 2; ++fd) {
    errno = 0;
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
        open(NUL_DEV, O_RDONLY | O_NONBLOCK | O_NOCTTY) < 0)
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

// The null device is opened read-only and without waiting, like plug()'s:
// a read-only open breaks no read lease on a regular file there, and
// O_NONBLOCK makes it open at once where it would wait (a FIFO with no
// writer), or fail at once where it cannot (a file under a write lease);
// O_NOCTTY keeps a terminal there from becoming the run's controlling
// terminal. Nothing is written to stdout while it rests, so read-only
// serves. The stream stays open for the next freopen, and holds nothing
// unwritten (each file is flushed and checked before it is let go).
// A temporary is closed first, by a close whose result is checked: some
// file systems (FUSE ones that upload on close) report a failed write
// only there, where dup2 would close it without a word. The device then
// takes the lowest free descriptor, stdout's, as plug() left 0 open;
// in place of the caller's stream, dup2 puts it there.
const char* park(bool tmp, bool& shut) {
  clear();
  shut = tmp && close(STDOUT_FILENO);
  if (shut) return why();
  const int fd = open(NUL_DEV, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return why();
  if (fd == STDOUT_FILENO) return nullptr;
  const int moved = dup2(fd, STDOUT_FILENO);
  close(fd);
  return moved < 0 ? why() : nullptr;
}

// The exclusive create would say only that the name exists.
const char* isDir() { return std::strerror(EISDIR); }

Stands stands(const char* name) {
  struct stat st;
  if (lstat(name, &st)) return Nothing;
  return S_ISDIR(st.st_mode) ? Dir : Other;
}

// "x": the create fails on any name that exists, a link or FIFO included.
const char* make(const char* tmp, bool, bool& own) {
  clear();
  if (!std::freopen(tmp, "wx", stdout)) return why();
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
const char* syncDir() {
  return dirFd >= 0 && fsync(dirFd) && errno != EINVAL && errno != EROFS ? why() : nullptr;
}
#endif
// ---- End of what differs ----------------------------------------------

// ---- The report's lines ------------------------------------------------

// The directory given on the command line, once entered, as the user typed
// it (UTF-8 on Windows); nullptr for the working directory.
const char* base;

// What a failed write of the help names: the stream, which is no file's name.
const char STDOUT[] = "standard output";

// Add `name` to the report as the user finds it: under the directory as
// given, joined by the separator that its name uses, and quoted whole, as
// every name is, so that no two names print alike. "." is the directory
// itself; the null device is nobody's, even once DIR is entered.
void putName(const char* name) {
  if (name == STDOUT) return put(name);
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
  for (const char* p : part) quote(p);
  unquote(!*part[0] && !*part[1] && !*part[2]);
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

// ---- Where stdout stands ----------------------------------------------
// Every file of the run is written through stdout, which stands in turn on
//   Caller  the caller's stream, until the run's first rest();
//   Null    the null device, between files, so that each temporary is closed
//           before its rename or removal (Windows refuses both on an open
//           file); park() puts it there;
//   Temp    a temporary of this run's own, `cur`, from make() until the
//           next rest();
//   Lost    whatever a failed park() or make() left: closed, where a failed
//           close or freopen closed it, or still the earlier file, which
//           POSIX removes without its close. die() then leaves it alone.
// Only rest() and create() below move it.
enum Where { Caller, Null, Temp, Lost };
Where where = Caller;
const char* cur;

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
  if (where != Lost) std::fclose(stdout);
  const char* mine[] = {own_in ? tin : nullptr, own_out ? tout : nullptr};
  for (const char* tmp : mine)
    if (const char* e = tmp ? drop(tmp) : nullptr) note("remove", tmp, nullptr, e);
  for (int i = 0; i < nsaid; ++i) say(said[i]);
  flush();
  std::exit(1);
}

// Rest stdout on the null device, closing the file it held (see Where): a
// temporary whose close fails is a failed step like a failed write.
void rest() {
  if (where == Null) return;
  bool shut = false;
  if (const char* e = park(where == Temp, shut)) {
    where = Lost;
    if (shut) die("close", cur, e);
    die("open", NUL_DEV, e);
  }
  where = Null;
}

// Point stdout at a new temporary of this run's own. Whatever stands at the
// name goes first: a stale temporary, a FIFO, a link (the link itself, never
// what it points to). A directory is left in place and reported (isDir()
// says so, or else the create); where nothing stands, nothing is removed,
// so a failure is the create's. The create is exclusive, so a link or FIFO
// put at the name after its clearing is refused, not followed. The
// previous file's close, in rest(), is checked.
void create(const char* tmp, bool& own) {
  const Stands st = stands(tmp);
  if (st == Dir)
    if (const char* e = isDir()) die("create", tmp, e);
  if (st == Other)
    if (const char* e = drop(tmp)) die("remove", tmp, e);
  rest();
  if (const char* e = make(tmp, st == Other, own)) {
    where = Lost;
    die("create", tmp, e);
  }
  where = Temp;
  cur = tmp;
  // From here on the reason is left to the writes: the C runtime sets it at
  // the write that fails (on Windows during printf, in msvcrt.dll and the
  // UCRT alike under Wine), and check reports it.
  clear();
}

// Flush stdout, check that every write to it went through, and sync it.
void check(const char* tmp) {
  if (std::fflush(stdout) || std::ferror(stdout)) die("write", tmp, why());
  clear();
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
  if (const char* e = syncDir()) die("sync", ".", e);
}

const char USAGE[] =
    "Usage: gen [DIR]\n"
    "Write three test cases of the round-trip problem into DIR, or into the\n"
    "working directory: the inputs .20.in, .21.in and .22.in and their answers\n"
    ".20.out, .21.out and .22.out. DIR must exist; earlier files of these names\n"
    "in it are replaced.\n"
    "\n" OPTS
    "\n"
    "Exit status: 0 once all six files are on disk, or once this help is\n"
    "written; 1 if DIR cannot be entered, another run is writing there, a file\n"
    "step failed or this help cannot be written, as a line on standard error\n"
    "says; 2 for a wrong command line: an option other than these, or a second\n"
    "operand. \"-\" alone is a DIR, and after \"--\" every argument is one.\n";

// A wrong command line: say so, point at the help, and write nothing. The
// argument stands quoted as a report's names do.
[[noreturn]] void misuse(const char* what, const char* arg) {
  put("gen: ");
  put(what);
  put(" ");
  quote(arg);
  unquote(!*arg);
  put("\nTry 'gen --help' for more information.\n");
  flush();
  std::exit(2);
}

// The command line: gen [-h | --help] [--] [DIR]. As GNU tools take them,
// options come first wherever they stand before "--", and the first decides:
// help (one of HELPS) prints the usage, anything else starting with "-" is
// refused, but "-" alone, which is an operand. The index of the directory to
// write into, or 0 for the working directory.
int args(int argc, char** argv) {
  int dir = 0, extra = 0;  // the first operand, and the second
  bool opts = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool help = std::any_of(std::begin(HELPS), std::end(HELPS),
                                  [&](const char* h) { return !std::strcmp(a, h); });
    if (opts && !std::strcmp(a, "--")) {
      opts = false;
    } else if (opts && (help || (a[0] == '-' && a[1]))) {
      if (!help) misuse("unrecognized option", a);
      clear();
      std::fputs(USAGE, stdout);
      if (std::fflush(stdout) || std::ferror(stdout)) die("write", STDOUT, why());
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
