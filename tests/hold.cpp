// A Windows program that holds a file open as a virus scanner, an indexer
// or a backup tool may, for the whole-run tests under Wine.
//
//   hold FILE SHARE MS MARK AWAIT TEXT
//
// Opens FILE for reading, sharing nothing (SHARE "none"), reading and
// writing but not deletion ("rw"), or all three ("rwd"), trying again while
// it cannot. With SHARE "mutex", FILE is a directory, and it opens instead
// the mutex by which a run locks that directory, by its name, as a run
// that starts there does before it waits for it; that mutex must exist. It
// creates MARK once it holds FILE, then waits until AWAIT holds TEXT, and
// lets go MS milliseconds later. Every wait gives up after 120 s, so a run
// that never gets so far cannot hang the tests, however busy the machine.
// Exits 0 once it has let go, 2 on bad arguments or a MARK it cannot
// create, 3 if a wait gave up, 4 if there is no such mutex.
// First, as it sets up <windows.h> for itself; built without its main.
#include "../gen.cpp"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const ULONGLONG kBound = 120000;  // ms

bool mark(const char* name) {
  HANDLE m = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  return m != INVALID_HANDLE_VALUE && CloseHandle(m);
}

bool has(const char* name, const char* text) {
  std::ifstream f(name, std::ios::binary);
  const std::string s{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return s.find(text) != std::string::npos;
}

DWORD shareMode(const char* s) {
  if (std::strcmp(s, "rw") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::strcmp(s, "rwd") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return 0;
}

// The lock of directory `dir`, opened by the name a run gives it; nullptr
// if there is none.
HANDLE openLock(const char* dir) {
  char name[64];
  bool opened;
  return lockName(dir, name, opened) ? nullptr : OpenMutexA(SYNCHRONIZE, FALSE, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const char *file = argv[1], *marker = argv[4], *await = argv[5], *text = argv[6];
  const DWORD share = shareMode(argv[2]);
  const ULONGLONG t0 = GetTickCount64();
  HANDLE h;
  if (std::strcmp(argv[2], "mutex") == 0) {
    if (!(h = openLock(file))) return 4;
  } else {
    while ((h = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) ==
           INVALID_HANDLE_VALUE) {
      if (GetTickCount64() - t0 > kBound) return 3;
      Sleep(1);
    }
  }
  if (!mark(marker)) return 2;
  const ULONGLONG t1 = GetTickCount64();
  while (!has(await, text)) {
    if (GetTickCount64() - t1 > kBound) return 3;
    Sleep(1);
  }
  Sleep(std::atoi(argv[3]));
  CloseHandle(h);
  return 0;
}
