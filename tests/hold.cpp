// A Windows program that holds a file open as a virus scanner, an indexer
// or a backup tool may, for the whole-run tests under Wine.
//
//   hold FILE SHARE MS MARK AWAIT [TEXT]
//
// Opens FILE for reading, sharing nothing (SHARE "none") or reading and
// writing but not deletion (SHARE "rw"); a FILE that is missing or that
// another program holds is tried again until it opens. It creates MARK once
// the hold has begun: once it holds FILE, or once it has found FILE missing
// and waits for it. Then it waits until AWAIT exists (and holds TEXT, if
// given; AWAIT "-" waits for nothing), and lets go MS milliseconds later.
// Every wait gives up after 30 s, so a run that never gets so far cannot
// hang the tests. Exits 0 once it has let go, 2 on bad arguments or a MARK
// it cannot create, 3 if a wait gave up.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const ULONGLONG kBound = 30000;  // ms

bool mark(const char* name) {
  HANDLE m = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  return m != INVALID_HANDLE_VALUE && CloseHandle(m);
}

bool has(const char* name, const char* text) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  if (!text) return true;
  const std::string s{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return s.find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  const char *file = argv[1], *marker = argv[4], *await = argv[5];
  const char* text = argc == 7 ? argv[6] : nullptr;
  const DWORD share = std::strcmp(argv[2], "rw") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  const ULONGLONG t0 = GetTickCount64();
  // No pause between tries: a fresh file may be free only for a moment.
  HANDLE h;
  bool marked = false;
  while ((h = CreateFileA(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) ==
         INVALID_HANDLE_VALUE) {
    if (!marked && GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (!mark(marker)) return 2;
      marked = true;
    }
    if (GetTickCount64() - t0 > kBound) return 3;
  }
  if (!marked && !mark(marker)) return 2;
  const ULONGLONG t1 = GetTickCount64();
  while (std::strcmp(await, "-") != 0 && !has(await, text)) {
    if (GetTickCount64() - t1 > kBound) return 3;
    Sleep(1);
  }
  Sleep(std::atoi(argv[3]));
  CloseHandle(h);
  return 0;
}
