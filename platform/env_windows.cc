// Env for Windows: Win32 calls only, all text passed to the system as UTF-16
// and returned as UTF-8.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "platform/console_parse.h"
#include "platform/env.h"
#include "platform/sending_address.h"
#include "platform/error_windows.h"
#include "platform/nbtstat_udp.h"
#include "platform/tcp_converse.h"

namespace lanvela::platform {

namespace {

// After a command has exited, how long its pipes may stay open (held by a
// process it left behind) before reading stops.
constexpr ULONGLONG kDrainMs = 1000;
// How long a killed command may take to die.
constexpr DWORD kKillWaitMs = 5000;

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                      w.data(), n);
  return w;
}

// For calls that take zero-terminated text: nullopt when s holds a zero
// character, which such a call could not see.
std::optional<std::wstring> widenZ(const std::string& s) {
  if (s.find('\0') != std::string::npos) return std::nullopt;
  return widen(s);
}

std::string narrow(const wchar_t* w, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n,
                      nullptr, nullptr);
  return s;
}

std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// A folder the system names through get, with no separator at the end;
// fallback when it cannot say.
std::wstring systemNamedFolder(UINT(WINAPI* get)(LPWSTR, UINT), const wchar_t* fallback) {
  wchar_t buf[MAX_PATH];
  UINT n = get(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(fallback);
}

// The system folder (System32).
const std::wstring& systemFolder() {
  static const std::wstring folder =
      systemNamedFolder(GetSystemDirectoryW, L"C:\\Windows\\System32");
  return folder;
}

// The Windows folder, where explorer.exe lives.
const std::wstring& windowsFolder() {
  static const std::wstring folder =
      systemNamedFolder(GetSystemWindowsDirectoryW, L"C:\\Windows");
  return folder;
}

// Resolves a function of a system library by name, the library loaded from
// the system folder only; nullptr when missing.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through void(*)(), the one function type any other may be cast from
  // without a warning.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Appends one argument so that CommandLineToArgvW gives it back unchanged:
// quoted when empty or holding blanks or quotes; inside quotes, backslashes
// are doubled where they precede a quote (or the closing quote).
void appendArgument(const std::wstring& arg, std::wstring* line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      line->append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line->append(backslashes * 2 + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    line->push_back(arg[i]);
  }
  line->push_back(L'"');
}

// The command line for program and args; nullopt when some word holds a
// zero character. The program name is read by the system up to the next
// quote or blank, without backslash escapes, so it is only quoted.
std::optional<std::wstring> commandLine(const std::string& program,
                                        const std::vector<std::string>& args) {
  auto prog = widenZ(program);
  if (!prog) return std::nullopt;
  std::wstring line;
  if (prog->empty() || prog->find_first_of(L" \t") != std::wstring::npos) {
    line = L"\"" + *prog + L"\"";
  } else {
    line = *prog;
  }
  for (const std::string& a : args) {
    auto arg = widenZ(a);
    if (!arg) return std::nullopt;
    line.push_back(L' ');
    appendArgument(*arg, &line);
  }
  return line;
}

// The file a program name stands for: a name with a folder in it as it is,
// a bare name (the system's own programs) in the system folder, ".exe"
// added when it has no extension.
std::wstring programFile(const std::wstring& program) {
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  std::wstring file = systemFolder() + L"\\" + program;
  if (program.find(L'.') == std::wstring::npos) file += L".exe";
  return file;
}

// A process started from its file (never looked up by the system), in the
// system folder. Returns 0 or the system's error code.
DWORD createProcess(const std::string& program, std::wstring* line, BOOL inherit,
                    DWORD flags, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
  auto wprogram = widenZ(program);
  if (!wprogram || wprogram->empty()) return ERROR_INVALID_PARAMETER;
  const std::wstring file = programFile(*wprogram);
  if (!CreateProcessW(file.c_str(), line->data(), nullptr, nullptr, inherit, flags,
                      nullptr, systemFolder().c_str(), si, pi)) {
    return GetLastError();
  }
  return 0;
}

std::atomic<unsigned> g_pipe_serial{0};

// A pipe for one output stream of a child: the read end is ours,
// overlapped and not inheritable; the write end is inheritable and goes to
// the child. Returns 0 or the system's error code.
DWORD makeOutputPipe(Handle* read_end, Handle* write_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  DWORD err = ERROR_PIPE_BUSY;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::wstring name = L"\\\\.\\pipe\\lanvela-run-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(g_pipe_serial.fetch_add(1)) + L"-" +
                        std::to_wstring(GetTickCount64());
    HANDLE r = CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
            PIPE_REJECT_REMOTE_CLIENTS,
        1, 0, 64 * 1024, 0, nullptr);
    if (r == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      // Another pipe holds the name: try the next one.
      if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY) continue;
      return err;
    }
    read_end->reset(r);
    HANDLE w = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           0, &inheritable, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      read_end->reset();
      return err;
    }
    write_end->reset(w);
    return 0;
  }
  return err;
}

// Reads one pipe with overlapped reads, one at a time, into a string.
class PipeReader {
 public:
  PipeReader(HANDLE pipe, std::string* sink) : pipe_(pipe), sink_(sink) {
    event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_.valid()) done_ = true;
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { Cancel(); }

  bool pending() const { return pending_; }
  bool done() const { return done_; }
  HANDLE event() const { return event_.get(); }

  // Issues the next read. A read that completes at once also signals the
  // event, so every result is taken in Complete().
  void Start() {
    if (done_ || pending_) return;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    if (ReadFile(pipe_, buf_, sizeof buf_, nullptr, &overlapped_) ||
        GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
    } else {
      done_ = true;  // ERROR_BROKEN_PIPE: every writer has closed it
    }
  }

  // Takes the result of the read whose event was signalled, then reads on.
  void Complete() {
    pending_ = false;
    DWORD n = 0;
    if (GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      sink_->append(buf_, n);
      Start();
    } else {
      done_ = true;
    }
  }

  // Abandons a read in progress; its buffer must live until it has ended.
  void Cancel() {
    if (pending_) {
      CancelIoEx(pipe_, &overlapped_);
      DWORD n = 0;
      if (GetOverlappedResult(pipe_, &overlapped_, &n, TRUE)) {
        sink_->append(buf_, n);
      }
      pending_ = false;
    }
    done_ = true;
  }

 private:
  HANDLE pipe_;
  std::string* sink_;
  Handle event_;
  OVERLAPPED overlapped_{};
  char buf_[16 * 1024];
  bool pending_ = false;
  bool done_ = false;
};

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
// Resolved at run time, so that the executable imports only the DLLs every
// Windows loads anyway.
using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, PVOID,
                                              PIP_ADAPTER_ADDRESSES, PULONG);
using GetIpNetTable2Fn = DWORD(WINAPI*)(ADDRESS_FAMILY, PMIB_IPNET_TABLE2*);
using FreeMibTableFn = VOID(WINAPI*)(PVOID);

using GetIpForwardTable2Fn = DWORD(WINAPI*)(ADDRESS_FAMILY, PMIB_IPFORWARD_TABLE2*);

std::string dotted(const IN_ADDR& address) {
  const auto* a = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
         "." + std::to_string(a[3]);
}

// The IPv4 neighbour table from the IP Helper API, which holds what
// `arp -a` prints: for systems where arp.exe is missing or prints nothing
// (Wine's). Entries without an Ethernet address, incomplete and unreachable
// ones are left out. nullopt when the table cannot be read.
std::optional<std::vector<Neighbour>> neighbourTable() {
  static const auto get_table =
      systemFunction<GetIpNetTable2Fn>(L"iphlpapi.dll", "GetIpNetTable2");
  static const auto free_table =
      systemFunction<FreeMibTableFn>(L"iphlpapi.dll", "FreeMibTable");
  if (get_table == nullptr || free_table == nullptr) return std::nullopt;
  PMIB_IPNET_TABLE2 table = nullptr;
  if (get_table(AF_INET, &table) != NO_ERROR || table == nullptr) return std::nullopt;
  std::vector<Neighbour> list;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET || row.PhysicalAddressLength != 6) continue;
    if (row.State == NlnsUnreachable || row.State == NlnsIncomplete) continue;
    const unsigned char* m = row.PhysicalAddress;
    if ((m[0] | m[1] | m[2] | m[3] | m[4] | m[5]) == 0) continue;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    list.push_back({dotted(row.Address.Ipv4.sin_addr), mac});
  }
  free_table(table);
  return list;
}

// The gateway of the default route (0.0.0.0/0 through an address) of the
// lowest metric in the IP Helper API's routing table, which holds what
// `route print -4` prints: for systems without route.exe (Wine). "" when
// there is none or the table cannot be read.
std::string forwardTableGateway() {
  static const auto get_table =
      systemFunction<GetIpForwardTable2Fn>(L"iphlpapi.dll", "GetIpForwardTable2");
  static const auto free_table =
      systemFunction<FreeMibTableFn>(L"iphlpapi.dll", "FreeMibTable");
  if (get_table == nullptr || free_table == nullptr) return "";
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (get_table(AF_INET, &table) != NO_ERROR || table == nullptr) return "";
  std::string gateway;
  ULONG best = 0;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    const SOCKADDR_INET& dest = row.DestinationPrefix.Prefix;
    if (dest.si_family != AF_INET || row.DestinationPrefix.PrefixLength != 0) continue;
    if (row.NextHop.si_family != AF_INET || row.NextHop.Ipv4.sin_addr.s_addr == 0) continue;
    if (!gateway.empty() && row.Metric >= best) continue;
    gateway = dotted(row.NextHop.Ipv4.sin_addr);
    best = row.Metric;
  }
  free_table(table);
  return gateway;
}

// Winsock, started once for the process before the first socket call.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// A socket that no child process inherits.
SOCKET openSocket(int family, int type, int protocol) {
  if (!startWinsock()) return INVALID_SOCKET;
  return WSASocketW(family, type, protocol, nullptr, 0,
                    WSA_FLAG_NO_HANDLE_INHERIT);
}

std::vector<uint8_t> addressBytes(const sockaddr* sa) {
  if (sa == nullptr) return {};
  if (sa->sa_family == AF_INET) {
    const auto* p = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
    return {p, p + 4};
  }
  if (sa->sa_family == AF_INET6) {
    const auto* p = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
    return {p, p + 16};
  }
  return {};
}

// The mask of a prefix length over size bytes; empty when it does not fit.
std::vector<uint8_t> maskOfPrefix(unsigned prefix, size_t size) {
  if (prefix > size * 8) return {};
  std::vector<uint8_t> mask(size, 0);
  for (unsigned bit = 0; bit < prefix; ++bit) {
    mask[bit / 8] = static_cast<uint8_t>(mask[bit / 8] | (0x80u >> (bit % 8)));
  }
  return mask;
}

// Whether accept takes datagram (any, when it is empty); a check that
// throws takes nothing.
bool takes(const DatagramCheck& accept, const std::string& datagram) {
  if (!accept) return true;
  try {
    return accept(datagram);
  } catch (...) {
    return false;
  }
}

// A numeric IPv4 or IPv6 address with a port; length 0 when ip is not one.
int peerAddress(const std::string& ip, int port, sockaddr_storage* peer) {
  *peer = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(peer);
  if (ip.find('\0') != std::string::npos) return 0;
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<u_short>(port));
    return static_cast<int>(sizeof *v4);
  }
  if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<u_short>(port));
    return static_cast<int>(sizeof *v6);
  }
  return 0;
}

// The standard streams of a child: output and errors to our pipes, input
// from NUL.
struct ChildPipes {
  Handle out_read, out_write, err_read, err_write, nul;
};

// Returns 0 or the system's error code.
DWORD openChildPipes(ChildPipes* p) {
  if (DWORD e = makeOutputPipe(&p->out_read, &p->out_write)) return e;
  if (DWORD e = makeOutputPipe(&p->err_read, &p->err_write)) return e;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  p->nul.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inheritable, OPEN_EXISTING, 0, nullptr));
  return p->nul.valid() ? 0 : GetLastError();
}

struct Child {
  Handle process;
  Handle job;  // invalid when the child could not be put in one
};

// Starts the command line hidden, without a console, inheriting only the
// three handles of pipes (so that commands run from other threads at the
// same time never hold each other's pipes open), inside a job so that no
// grandchild escapes a kill. On success the child holds the write ends
// alone. Returns 0 or the system's error code.
DWORD startHidden(const std::string& program, std::wstring* line, ChildPipes* pipes,
                  Child* child) {
  HANDLE inherited[3] = {pipes->nul.get(), pipes->out_write.get(),
                         pipes->err_write.get()};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return GetLastError();
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    DWORD e = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    return e;
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = pipes->nul.get();
  si.StartupInfo.hStdOutput = pipes->out_write.get();
  si.StartupInfo.hStdError = pipes->err_write.get();
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so that no child escapes the kill.
  DWORD create_error = createProcess(
      program, line, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
      &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  if (create_error != 0) return create_error;
  child->process.reset(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the child holds these now: its exit ends the pipes.
  pipes->out_write.reset();
  pipes->err_write.reset();
  pipes->nul.reset();

  child->job.reset(CreateJobObjectW(nullptr, nullptr));
  if (child->job.valid() &&
      !AssignProcessToJobObject(child->job.get(), child->process.get())) {
    child->job.reset();
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    DWORD e = GetLastError();
    TerminateProcess(child->process.get(), 1);
    return e;
  }
  return 0;
}

// Reads both pipes of a started child until it has exited and they are
// drained, killing it (and its job) when timeout_ms (0: none) runs out.
// Fills the output, the errors, timed_out and the exit code.
void collectOutput(const Child& child, const ChildPipes& pipes, int timeout_ms,
                   CommandResult* result) {
  PipeReader out(pipes.out_read.get(), &result->output);
  PipeReader err(pipes.err_read.get(), &result->errors);
  out.Start();
  err.Start();

  const bool limited = timeout_ms > 0;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(limited ? timeout_ms : 0);
  bool exited = false;
  ULONGLONG drain_until = 0;
  for (;;) {
    if (exited && out.done() && err.done()) break;
    ULONGLONG now = GetTickCount64();
    bool has_limit = exited || limited;
    ULONGLONG limit = exited ? drain_until : deadline;
    if (has_limit && now >= limit) {
      if (exited) break;  // a process left behind holds a pipe open
      if (child.job.valid()) {
        TerminateJobObject(child.job.get(), 1);
      } else {
        TerminateProcess(child.process.get(), 1);
      }
      WaitForSingleObject(child.process.get(), kKillWaitMs);
      result->timed_out = true;
      exited = true;
      drain_until = GetTickCount64() + kDrainMs;
      continue;
    }
    HANDLE handles[3];
    PipeReader* readers[3] = {nullptr, nullptr, nullptr};
    DWORD count = 0;
    if (!exited) handles[count++] = child.process.get();
    for (PipeReader* r : {&out, &err}) {
      if (r->pending()) {
        readers[count] = r;
        handles[count++] = r->event();
      }
    }
    DWORD wait = has_limit ? static_cast<DWORD>(limit - now) : INFINITE;
    DWORD w = WaitForMultipleObjects(count, handles, FALSE, wait);
    if (w == WAIT_TIMEOUT) continue;
    if (w >= WAIT_OBJECT_0 + count) {  // cannot wait: stop as if timed out
      if (!exited) {
        TerminateProcess(child.process.get(), 1);
        result->timed_out = true;
      }
      break;
    }
    DWORD i = w - WAIT_OBJECT_0;
    if (readers[i] != nullptr) {
      readers[i]->Complete();
    } else {
      exited = true;
      drain_until = GetTickCount64() + kDrainMs;
    }
  }
  out.Cancel();
  err.Cancel();

  DWORD code = 0;
  if (!result->timed_out && GetExitCodeProcess(child.process.get(), &code)) {
    result->exit_code = static_cast<int>(code);
  }
}

// The user's folders as the shell names them, from shell32 at run time.
using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID);

// FOLDERID_Desktop and FOLDERID_RoamingAppData.
constexpr GUID kDesktopFolder = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kRoamingAppDataFolder = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
// KF_FLAG_DONT_VERIFY: the path the user's settings give, whether or not
// the folder is there (the callers ask).
constexpr DWORD kFolderAsSet = 0x00004000;

// The known folder's path; "" when the shell cannot say.
std::string knownFolder(const GUID& id) {
  static const SHGetKnownFolderPathFn known_folder_path =
      systemFunction<SHGetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
  static const CoTaskMemFreeFn free_task_memory =
      systemFunction<CoTaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
  if (known_folder_path == nullptr) return {};
  PWSTR path = nullptr;
  const HRESULT hr = known_folder_path(id, kFolderAsSet, nullptr, &path);
  std::string folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = narrow(path, std::wcslen(path));
  // The shell's memory, freed by its allocator (left when that is missing).
  if (path != nullptr && free_task_memory != nullptr) free_task_memory(path);
  return folder;
}

// Runs a console command hidden and waits for it (or for its limit);
// *start_error (when given) is the system's error code when it could not
// start, 0 otherwise.
CommandResult runHidden(const Command& cmd, DWORD* start_error) {
  CommandResult result;
  if (start_error != nullptr) *start_error = 0;
  auto line = commandLine(cmd.program, cmd.args);
  if (!line) {
    result.error = systemMessage(ERROR_INVALID_PARAMETER);
    return result;
  }
  ChildPipes pipes;
  if (DWORD e = openChildPipes(&pipes)) {
    result.error = systemMessage(e);
    return result;
  }
  Child child;
  if (DWORD e = startHidden(cmd.program, &*line, &pipes, &child)) {
    if (start_error != nullptr) *start_error = e;
    result.error = systemMessage(e);
    return result;
  }
  result.started = true;
  collectOutput(child, pipes, cmd.timeout_ms, &result);
  return result;
}

class WindowsEnv : public Env {
 public:
  void PrepareProcess() override {
    std::call_once(prepared_, [] {
      // Libraries loaded from now on come from the system folder, never
      // from the program's folder (a download folder, a USB stick) or the
      // working folder.
      using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
      if (auto set_dll_dirs = reinterpret_cast<SetDefaultDllDirectoriesFn>(
              reinterpret_cast<void (*)()>(GetProcAddress(
                  GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
        set_dll_dirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
      }
      if (auto set_dpi_aware = systemFunction<SetProcessDPIAwareFn>(
              L"user32.dll", "SetProcessDPIAware")) {
        set_dpi_aware();
      }
      startWinsock();
    });
  }

  CommandResult Run(const Command& cmd) override { return runHidden(cmd, nullptr); }

  std::string DefaultGateway() override {
    std::string gateway = gatewayFrom(Run(routePrintCommand()));
    // A route.exe that is missing (Wine has none), failed or lists no
    // default route through an address.
    return gateway.empty() ? forwardTableGateway() : gateway;
  }

  std::vector<Neighbour> Neighbours() override {
    std::vector<Neighbour> listed = neighboursFrom(Run(arpListCommand()));
    if (!listed.empty()) return listed;
    // An arp.exe that is missing, failed or lists nothing (Wine's).
    return neighbourTable().value_or(std::move(listed));
  }

  // Without administrator rights: a datagram the stack must resolve the
  // neighbour for, as for any other, then the IP Helper API's table.
  bool SolicitNeighbours(const std::vector<uint8_t>& local,
                         const std::vector<std::string>& ips) override {
    if (!sendingAddress(local)) return false;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    std::memcpy(&self.sin_addr, local.data(), 4);
    auto bound = [&self] {
      SOCKET s = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      u_long nonBlocking = 1;
      if (s != INVALID_SOCKET &&
          (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
           ioctlsocket(s, FIONBIO, &nonBlocking) != 0)) {
        closesocket(s);
        s = INVALID_SOCKET;
      }
      return s;
    };
    SOCKET s = bound();
    if (s == INVALID_SOCKET) return false;
    size_t sent = 0;
    for (const std::string& ip : ips) {
      sockaddr_storage to;
      int to_len = peerAddress(ip, kDiscardPort, &to);
      if (to_len == 0 || to.ss_family != AF_INET) continue;
      if (sent == kSolicitedPerSocket) {
        closesocket(s);
        if ((s = bound()) == INVALID_SOCKET) return true;
        sent = 0;
      }
      sendto(s, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), to_len);
      ++sent;
    }
    closesocket(s);
    return true;
  }

  std::optional<std::vector<Neighbour>> NeighbourCache() override { return neighbourTable(); }

  std::optional<std::string> OSCaption() override {
    return captionFrom(Run(verCommand()), consoleConversion());
  }

  // Editions of Windows (and Wine) without nbtstat.exe: the one request it
  // would make, made here.
  std::optional<NetbiosStatus> NodeStatus(const std::string& ip) override {
    const Command nbtstat = nbtstatCommand(ip);
    DWORD start_error = 0;
    CommandResult r = runHidden(nbtstat, &start_error);
    if (start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND) {
      return QueryNodeStatus(ip, nbtstat.timeout_ms, consoleConversion());
    }
    return nodeStatusFrom(r, consoleConversion());
  }

  PingResult Ping(const std::string& ip, int count) override {
    return pingFrom(Run(pingCommand(ip, count)));
  }

  bool Launch(const std::string& program,
              const std::vector<std::string>& args) override {
    return start(program, args, 0);
  }

  void OpenBrowser(const std::string& url) override {
    LaunchSpec launch = ChooseBrowserWindows(
        [this](const std::string& name) { return GetEnv(name); },
        [this](const std::string& path) { return Exists(path); }, url);
    start(launch.program, launch.args, launch.noWindow ? CREATE_NO_WINDOW : 0);
  }

  // Explorer reads "/select," and then the path up to the closing quote;
  // quoting only the path keeps its blanks and commas inside it, and the
  // standard parse of the line gives back "/select," + path as one word
  // (backslashes before the closing quote doubled, as that parse expects).
  void RevealInFileManager(const std::string& path) override {
    auto wpath = widenZ(path);
    if (!wpath || wpath->empty() || wpath->find(L'"') != std::wstring::npos)
      return;
    size_t backslashes = 0;
    while (backslashes < wpath->size() &&
           (*wpath)[wpath->size() - 1 - backslashes] == L'\\')
      ++backslashes;
    std::wstring line = L"explorer /select,\"" + *wpath +
                        std::wstring(backslashes, L'\\') + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (createProcess(narrow(windowsFolder()) + "\\explorer.exe", &line, FALSE, 0, &si,
                      &pi) != 0) {
      return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }

  void FatalMessage(const std::string& caption,
                    const std::string& text) override {
    static const MessageBoxWFn message_box =
        systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
    if (message_box == nullptr) return;
    auto wcaption = widenZ(caption);
    auto wtext = widenZ(text);
    message_box(nullptr, wtext ? wtext->c_str() : nullptr,
                wcaption ? wcaption->c_str() : nullptr,
                MB_OK | MB_ICONERROR);
  }

  bool Exists(const std::string& path) override {
    auto wpath = widenZ(path);
    if (!wpath || wpath->empty()) return false;
    return GetFileAttributesW(wpath->c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string HostName() override {
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring buf(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &size)) {
      return {};
    }
    buf.resize(size);
    return narrow(buf);
  }

  std::tm LocalTime() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    return tm;
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    auto wname = widenZ(name);
    if (!wname || wname->empty()) return std::nullopt;
    std::wstring buf(256, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD n = GetEnvironmentVariableW(wname->c_str(), buf.data(),
                                        static_cast<DWORD>(buf.size()));
      if (n == 0) {
        // A variable set to "" also gives 0, but without an error.
        if (GetLastError() == ERROR_SUCCESS) return std::string();
        return std::nullopt;
      }
      if (n < buf.size()) {
        buf.resize(n);
        return narrow(buf);
      }
      buf.resize(n);  // n counts the terminating zero
    }
  }

  std::string HomeDir() override { return GetEnv("USERPROFILE").value_or(""); }

  std::string DesktopDir() override {
    std::string desktop = knownFolder(kDesktopFolder);
    if (!desktop.empty()) return desktop;
    std::string home = HomeDir();
    return home.empty() ? home : home + "\\Desktop";
  }

  std::string ConfigDir() override {
    std::string appdata = knownFolder(kRoamingAppDataFolder);
    if (!appdata.empty()) return appdata;
    return GetEnv("APPDATA").value_or("");
  }

  std::string LastSocketErrorText() override {
    return systemMessage(static_cast<DWORD>(WSAGetLastError()));
  }

  std::vector<InterfaceAddress> Interfaces() override {
    static const GetAdaptersAddressesFn get_adapters =
        systemFunction<GetAdaptersAddressesFn>(L"iphlpapi.dll",
                                               "GetAdaptersAddresses");
    std::vector<InterfaceAddress> list;
    if (get_adapters == nullptr) return list;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the call that sizes it and the next one.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW;
         ++attempt) {
      buf.resize(size);
      rc = get_adapters(AF_UNSPEC, flags, nullptr,
                        reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()),
                        &size);
    }
    if (rc != NO_ERROR) return list;
    for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data());
         adapter != nullptr; adapter = adapter->Next) {
      std::string name;
      if (adapter->FriendlyName != nullptr) {
        name = narrow(adapter->FriendlyName, std::wcslen(adapter->FriendlyName));
      }
      for (auto* u = adapter->FirstUnicastAddress; u != nullptr; u = u->Next) {
        std::vector<uint8_t> addr = addressBytes(u->Address.lpSockaddr);
        if (addr.empty()) continue;
        std::vector<uint8_t> mask =
            maskOfPrefix(u->OnLinkPrefixLength, addr.size());
        list.push_back({name, std::move(addr), std::move(mask)});
      }
    }
    return list;
  }

  std::vector<uint8_t> UdpLocalAddress(const std::string& ip,
                                       int port) override {
    sockaddr_storage peer;
    int peer_len = peerAddress(ip, port, &peer);
    if (peer_len == 0) return {};
    SOCKET s = openSocket(peer.ss_family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return {};
    std::vector<uint8_t> out;
    sockaddr_storage local{};
    int local_len = static_cast<int>(sizeof local);
    // Connecting a datagram socket sends nothing; it picks the route.
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), peer_len) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) == 0) {
      out = addressBytes(reinterpret_cast<const sockaddr*>(&local));
    }
    closesocket(s);
    return out;
  }

  bool TcpConnect(const std::string& ip, int port, int timeout_ms) override {
    sockaddr_storage peer;
    int peer_len = peerAddress(ip, port, &peer);
    if (peer_len == 0 || peer.ss_family != AF_INET) return false;
    SOCKET s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    bool ok = false;
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
      if (connect(s, reinterpret_cast<const sockaddr*>(&peer), peer_len) == 0) {
        ok = true;
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        int ms = timeout_ms > 0 ? timeout_ms : 0;
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // Winsock reports a connection made in the write set and a refused
        // or failed attempt in the exception set, so SO_ERROR need not be
        // asked (under Wine each call is a round trip to the server).
        ok = select(0, nullptr, &writable, &failed, &limit) > 0 &&
             FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
      }
    }
    closesocket(s);
    return ok;
  }

  std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                        const std::string& payload,
                                        int timeout_ms,
                                        const DatagramCheck& accept) override {
    sockaddr_storage peer;
    int peer_len = peerAddress(ip, port, &peer);
    if (peer_len == 0 || peer.ss_family != AF_INET) return std::nullopt;
    if (payload.size() > 65507) return std::nullopt;
    SOCKET s = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<std::string> reply;
    const int size = static_cast<int>(payload.size());
    // Connected: the system passes on datagrams from this peer only.
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), peer_len) == 0 &&
        send(s, payload.data(), size, 0) == size) {
      const ULONGLONG deadline =
          GetTickCount64() + static_cast<ULONGLONG>(timeout_ms > 0 ? timeout_ms : 0);
      for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        ULONGLONG left = deadline - now;
        timeval limit{static_cast<long>(left / 1000),
                      static_cast<long>((left % 1000) * 1000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        if (select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
        std::string buf(65536, '\0');
        int got = recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (got >= 0) {
          buf.resize(static_cast<size_t>(got));
          if (!takes(accept, buf)) continue;
          reply = std::move(buf);
        }
        // Otherwise WSAECONNRESET, an ICMP "port unreachable": nothing
        // listens there.
        break;
      }
    }
    closesocket(s);
    return reply;
  }

  std::vector<Datagram> MulticastRequest(const std::vector<uint8_t>& local,
                                         const std::string& group, int port,
                                         const std::vector<std::string>& payloads,
                                         int window_ms,
                                         std::size_t maxDatagrams) override {
    // Loopback and the unspecified address name no interface to send on.
    if (!sendingAddress(local)) return {};
    if (port <= 0 || port > 65535) return {};
    sockaddr_storage to;
    int to_len = peerAddress(group, port, &to);
    if (to_len == 0 || to.ss_family != AF_INET) return {};
    const auto* group_bytes = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(&to)->sin_addr);
    if ((group_bytes[0] & 0xF0) != 0xE0) return {};
    sockaddr_in self{};
    self.sin_family = AF_INET;
    std::memcpy(&self.sin_addr, local.data(), 4);
    SOCKET s = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return {};
    const DWORD ttl = 1, loop = 0;
    if (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF,
                   reinterpret_cast<const char*>(&self.sin_addr),
                   sizeof self.sin_addr) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL,
                   reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP,
                   reinterpret_cast<const char*>(&loop), sizeof loop) != 0) {
      closesocket(s);
      return {};
    }
    for (const std::string& p : payloads) {
      if (p.size() > 65507) continue;
      sendto(s, p.data(), static_cast<int>(p.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), to_len);
    }
    std::vector<Datagram> got;
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(window_ms > 0 ? window_ms : 0);
    std::string buf(65536, '\0');
    while (got.size() < maxDatagrams) {
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      ULONGLONG left = deadline - now;
      timeval limit{static_cast<long>(left / 1000),
                    static_cast<long>((left % 1000) * 1000)};
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      int ready = select(0, &readable, nullptr, nullptr, &limit);
      if (ready == 0) break;
      if (ready < 0) break;
      sockaddr_in from{};
      int from_len = static_cast<int>(sizeof from);
      int n = recvfrom(s, buf.data(), static_cast<int>(buf.size()), 0,
                       reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) {
        // WSAECONNRESET: a "port unreachable" from one listener ends nothing.
        const int err = WSAGetLastError();
        if (err == WSAECONNRESET || err == WSAEMSGSIZE) continue;
        break;
      }
      if (from.sin_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) == nullptr) continue;
      got.push_back({text, std::string(buf.data(), static_cast<size_t>(n))});
    }
    closesocket(s);
    return got;
  }

  bool TcpConverse(const std::string& ip, int port, int timeout_ms,
                   std::size_t maxBytes, const TcpTurn& turn) override {
    return tcpConverse(ip, port, timeout_ms, maxBytes, turn);
  }

  std::vector<std::string> ReverseLookup(const std::string& ip) override {
    sockaddr_storage peer;
    int peer_len = peerAddress(ip, 0, &peer);
    if (peer_len == 0 || peer.ss_family != AF_INET || !startWinsock()) {
      return {};
    }
    wchar_t host[NI_MAXHOST];
    if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&peer), peer_len, host,
                     NI_MAXHOST, nullptr, 0, NI_NAMEREQD) != 0) {
      return {};
    }
    return {narrow(host, std::wcslen(host))};
  }

  bool ReadSecretLine(const std::string& prompt, std::string* out) override {
    WriteError(prompt);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE &&
        GetConsoleMode(in, &mode)) {
      SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                             ENABLE_LINE_INPUT);
      std::wstring line;
      bool any = false;
      wchar_t buf[256];
      DWORD n = 0;
      while (ReadConsoleW(in, buf, 256, &n, nullptr) && n > 0) {
        any = true;
        line.append(buf, n);
        if (line.find(L'\n') != std::wstring::npos) break;
      }
      SetConsoleMode(in, mode);
      // The user's Enter was not echoed either.
      WriteError("\n");
      // Ctrl+Z at the start of a line is the console's end of input.
      if (!any || (!line.empty() && line.front() == L'\x1a')) return false;
      size_t end = line.find_first_of(L"\r\n");
      if (end != std::wstring::npos) line.resize(end);
      *out = narrow(line);
      return true;
    }
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.pop_back();
    }
    *out = std::move(line);
    return true;
  }

  // A console shows UTF-16 written to it as it is; bytes it would read in
  // its own code page (CP949 on a Korean system).
  void WriteError(const std::string& text) override {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    std::wstring wide = widen(text);
    if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
      for (size_t done = 0; done < wide.size();) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(err, wide.data() + done, chunk, &n, nullptr) || n == 0) break;
        done += n;
      }
      return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  ConsoleConversion consoleConversion() {
    return [this](const std::string& bytes) { return ConsoleText(bytes); };
  }

  std::string ConsoleText(const std::string& bytes) override {
    if (bytes.empty()) return {};
    const UINT page = GetOEMCP();
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
    int n = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), size, w.data(), n);
    return narrow(w);
  }

  // The page address of the instance serving in this session is kept in a
  // named shared memory block that lives as long as that process; a named
  // mutex orders starts, so that two double-clicks at once make one
  // instance.
  std::optional<std::string> RunningInstance() override {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kStartMutex);
    if (mutex != nullptr) {
      DWORD w = WaitForSingleObject(mutex, kStartWaitMs);
      if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
        start_mutex_ = mutex;
      } else {
        CloseHandle(mutex);
      }
    }
    std::optional<std::string> url;
    if (HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, kPageBlock)) {
      if (const void* view = MapViewOfFile(block, FILE_MAP_READ, 0, 0, kPageBlockSize)) {
        const char* text = static_cast<const char*>(view);
        size_t len = 0;
        while (len < kPageBlockSize && text[len] != '\0') ++len;
        if (len > 0) url = std::string(text, len);
        UnmapViewOfFile(view);
      }
      CloseHandle(block);
    }
    if (url) releaseStartMutex();
    return url;
  }

  void AnnounceInstance(const std::string& url) override {
    // Never closed: the block goes with the process.
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kPageBlockSize, kPageBlock);
    if (block != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
      if (void* view = MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, kPageBlockSize)) {
        std::memcpy(view, url.data(), std::min<size_t>(url.size(), kPageBlockSize - 1));
        UnmapViewOfFile(view);
      }
    }
    releaseStartMutex();
  }

  // Asked with an open for writing that shares everything, which only a
  // holder that refuses writers makes fail, and a lock of the whole file,
  // which any range another handle has locked refuses.
  bool HeldByAnotherProgram(const std::string& path) override {
    auto wpath = widenZ(path);
    if (!wpath || wpath->empty()) return false;
    Handle file(CreateFileW(wpath->c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD err = GetLastError();
      return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    }
    OVERLAPPED whole{};
    if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
      UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
      return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
  }

 private:
  static constexpr const wchar_t* kStartMutex = L"Local\\Lanvela.start";
  static constexpr const wchar_t* kPageBlock = L"Local\\Lanvela.page";
  static constexpr DWORD kPageBlockSize = 4096;
  // A start that waits longer goes on as an instance of its own.
  static constexpr DWORD kStartWaitMs = 15000;

  // A mutex belongs to the thread that took it: RunningInstance and
  // AnnounceInstance are called from the same thread.
  void releaseStartMutex() {
    if (start_mutex_ == nullptr) return;
    ReleaseMutex(start_mutex_);
    CloseHandle(start_mutex_);
    start_mutex_ = nullptr;
  }

  bool start(const std::string& program, const std::vector<std::string>& args,
             DWORD flags) {
    auto line = commandLine(program, args);
    if (!line) return false;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (createProcess(program, &*line, FALSE, flags, &si, &pi) != 0) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
  }

  std::once_flag prepared_;
  HANDLE start_mutex_ = nullptr;
};

}  // namespace

Env* Env::Default() {
  static Env* const instance = new WindowsEnv();
  return instance;
}

}  // namespace lanvela::platform
