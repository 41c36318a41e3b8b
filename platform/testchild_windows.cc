// A child program for the tests of runCommand on Windows. It writes through
// the raw standard handles, so what it writes is exactly what the runner
// must deliver:
//   testchild exit <code>                 exits with code
//   testchild bytes                       bytes 0x01-0xFF, then CP949 text
//   testchild big <out bytes> <err bytes> a pattern on both streams at once
//   testchild args <words...>             each word as UTF-8, one per line
//   testchild sleep <ms> [<file>]         sleeps, then creates file
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/unicode.h"

namespace {

bool writeAll(HANDLE h, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(s.size() - done, 1 << 16));
    if (!WriteFile(h, s.data() + done, chunk, &n, nullptr)) return false;
    done += n;
  }
  return true;
}

// Byte i of the pattern of a stream; the two streams differ.
char patternByte(size_t i, unsigned salt) {
  return static_cast<char>((i * 131 + i / 251 + salt) & 0xff);
}

std::string pattern(size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = patternByte(i, salt);
  return s;
}

struct BigJob {
  HANDLE handle;
  std::string data;
  bool ok;
};

DWORD WINAPI writeJob(void* p) {
  auto* job = static_cast<BigJob*>(p);
  job->ok = writeAll(job->handle, job->data);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (wargv == nullptr || argc < 2) return 100;
  auto arg = [&](int i) {
    std::wstring_view w = wargv[i];
    return lanvela::platform::utf8FromUtf16(std::u16string(w.begin(), w.end()));
  };
  const std::string mode = arg(1);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);

  if (mode == "exit" && argc == 3) return std::atoi(arg(2).c_str());
  if (mode == "bytes") {
    std::string s;
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    // "연결됨" in CP949.
    s += "\xbf\xac\xb0\xe1\xb5\xca";
    return writeAll(out, s) ? 0 : 101;
  }
  if (mode == "big" && argc == 4) {
    // Both streams written at once: a runner that reads one pipe only
    // until the end stalls the child on the other.
    BigJob o{out, pattern(std::strtoul(arg(2).c_str(), nullptr, 10), 0), false};
    BigJob e{err, pattern(std::strtoul(arg(3).c_str(), nullptr, 10), 7), false};
    HANDLE t = CreateThread(nullptr, 0, writeJob, &e, 0, nullptr);
    if (t == nullptr) return 102;
    writeJob(&o);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return o.ok && e.ok ? 0 : 103;
  }
  if (mode == "args") {
    std::string s;
    for (int i = 2; i < argc; ++i) s += "[" + arg(i) + "]\n";
    return writeAll(out, s) ? 0 : 104;
  }
  if (mode == "sleep" && (argc == 3 || argc == 4)) {
    Sleep(static_cast<DWORD>(std::strtoul(arg(2).c_str(), nullptr, 10)));
    if (argc == 4) {
      std::u16string name = lanvela::platform::utf16FromUtf8(arg(3));
      HANDLE f = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_WRITE,
                             0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f == INVALID_HANDLE_VALUE) return 105;
      CloseHandle(f);
    }
    return 0;
  }
  return 100;
}
