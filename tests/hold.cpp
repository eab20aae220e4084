// A Windows program that holds a file open without sharing it, as a virus
// scanner or an indexer may, for the whole-run tests under Wine.
//
//   hold FILE MARK AWAIT MS
//
// Opens FILE with share mode 0, then creates MARK to say that it holds it.
// Once AWAIT exists it lets go MS milliseconds later. Exits 2 if it cannot
// open FILE or create MARK.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  HANDLE h = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 2;
  HANDLE m = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (m == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(m);
  while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(1);
  Sleep(std::atoi(argv[4]));
  CloseHandle(h);
  return 0;
}
