// Console commands run hidden and programs started on Windows: always from
// their file (a bare name in the system folder), in the system folder,
// with only the handles meant for them.
#include "platform/system_windows.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "platform/error_windows.h"
#include "platform/process_windows.h"

namespace lanvela::platform {

namespace {

// After a command has exited, how long its pipes may stay open (held by a
// process it left behind) before reading stops.
constexpr ULONGLONG kDrainMs = 1000;
// How long a killed command may take to die.
constexpr DWORD kKillWaitMs = 5000;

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

}  // namespace

CommandResult runHidden(const Command& cmd, unsigned long* start_error) {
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

CommandResult runCommand(const Command& cmd) { return runHidden(cmd, nullptr); }

bool startProgram(const std::string& program, const std::vector<std::string>& args,
                  bool noWindow) {
  auto line = commandLine(program, args);
  if (!line) return false;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (createProcess(program, &*line, FALSE, noWindow ? CREATE_NO_WINDOW : 0, &si, &pi) != 0)
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// Explorer reads "/select," and then the path up to the closing quote;
// quoting only the path keeps its blanks and commas inside it, and the
// standard parse of the line gives back "/select," + path as one word
// (backslashes before the closing quote doubled, as that parse expects).
void showInExplorer(const std::string& path) {
  auto wpath = widenZ(path);
  if (!wpath || wpath->empty() || wpath->find(L'"') != std::wstring::npos) return;
  size_t backslashes = 0;
  while (backslashes < wpath->size() && (*wpath)[wpath->size() - 1 - backslashes] == L'\\')
    ++backslashes;
  std::wstring line =
      L"explorer /select,\"" + *wpath + std::wstring(backslashes, L'\\') + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (createProcess(narrow(windowsFolder()) + "\\explorer.exe", &line, FALSE, 0, &si, &pi) != 0)
    return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

std::string consoleText(const std::string& bytes) {
  if (bytes.empty()) return {};
  const UINT page = GetOEMCP();
  const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
  int n = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, bytes.data(), size, w.data(), n);
  return narrow(w);
}

}  // namespace lanvela::platform
