// A Windows program that holds a file open as a virus scanner, an indexer
// or a backup tool may, for the whole-run tests under Wine.
//
//   hold FILE SHARE MS MARK AWAIT TEXT
//
// Opens FILE for reading, sharing nothing (SHARE "none"), reading and
// writing but not deletion ("rw"), or all three ("rwd"), trying again while
// it cannot. It creates MARK once it holds FILE, then waits until AWAIT
// holds TEXT, and lets go MS milliseconds later. Every wait gives up after
// 120 s, so a run that never gets so far cannot hang the tests, however
// busy the machine. Exits 0 once it has let go, 2 on bad arguments or a
// MARK it cannot create, 3 if a wait gave up.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const char *file = argv[1], *marker = argv[4], *await = argv[5], *text = argv[6];
  const DWORD share = shareMode(argv[2]);
  const ULONGLONG t0 = GetTickCount64();
  HANDLE h;
  while ((h = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) ==
         INVALID_HANDLE_VALUE) {
    if (GetTickCount64() - t0 > kBound) return 3;
    Sleep(1);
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
