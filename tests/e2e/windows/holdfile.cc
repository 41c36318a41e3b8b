// A helper of the whole-program tests on Windows: holds a file open as a
// spreadsheet program holds the file it shows (reading, sharing only
// reading), so that no other program can write it.
//   holdfile <path>
// Writes "held" and a line end once the file is open, then keeps it open
// until its standard input ends. Exit status 2 when the file cannot be
// opened (the system's error code on the standard error).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void writeText(DWORD stream, const std::string& text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    writeText(STD_ERROR_HANDLE, "usage: holdfile <path>\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    writeText(STD_ERROR_HANDLE, "error " + std::to_string(GetLastError()) + "\n");
    return 2;
  }
  writeText(STD_OUTPUT_HANDLE, "held\n");
  char buf[256];
  DWORD n = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
  }
  CloseHandle(file);
  return 0;
}
