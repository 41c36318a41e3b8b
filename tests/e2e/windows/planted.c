/* A program planted beside lanvela.exe under the name of a system program
 * (ping.exe, cmd.exe, ...): when anything starts it, it leaves
 * "<its own path>.ran" behind and exits. */
#include <windows.h>

int main(void) {
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  lstrcpyW(path + n, L".ran");
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(h, GetCommandLineW(), lstrlenW(GetCommandLineW()) * sizeof(wchar_t), &written, NULL);
  CloseHandle(h);
  return 0;
}
