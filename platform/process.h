// Console commands, run and their output read: the runner behind the Env's
// records (ping, the routes, the neighbours, the version, the node status),
// and the one tests and benchmarks run their checker programs with. Above
// platform/ the program asks the Env for those records, never for a
// command.
#pragma once

#include <string>
#include <vector>

namespace lanvela::platform {

// A console command whose output is read: arguments as separate words,
// never through a shell, with a hidden window and no console. A bare
// program name is the system's own program: on Windows it is started from
// the system folder only, never from the program's folder, the working
// folder or PATH, where anyone could have put a program of that name.
struct Command {
  std::string program;
  std::vector<std::string> args;
  int timeout_ms = 0;  // 0: no limit; otherwise killed when it runs out
};

struct CommandResult {
  bool started = false;    // false: it could not be started (see error)
  bool timed_out = false;  // killed because the limit ran out
  int exit_code = -1;      // meaningful only when started && !timed_out
  std::string output;      // standard output, raw bytes (see consoleText)
  std::string errors;      // standard error, raw bytes
  std::string error;       // the system's text when it could not start

  bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs a console command and waits for it (or for its time limit). Safe
// from many threads at once.
CommandResult runCommand(const Command& cmd);

// Bytes a console command printed, in the console's code page (the OEM
// code page on Windows), as UTF-8; what cannot be converted becomes U+FFFD.
std::string consoleText(const std::string& bytes);

}  // namespace lanvela::platform
