// Times the host sweep over 127.0.0.0/24 inside a network namespace that
// scripts/bench-sweep.sh prepared for one scenario, and, when nmap exists,
// nmap's TCP connect scan of the same ports and targets.
//   lanvela_sweep_bench silent|refusing|mixed
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "identify/ports.h"
#include "platform/process.h"
#include "survey/sweep.h"

using lanvela::bench::cpuSeconds;
using lanvela::bench::listenOn;
using lanvela::bench::peakMiB;

int main(int argc, char** argv) {
  std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario != "silent" && scenario != "refusing" && scenario != "mixed") {
    std::fprintf(stderr, "usage: %s silent|refusing|mixed\n", argv[0]);
    return 2;
  }
  // Mixed: 20 devices at .1 to .20, each with a few of the survey ports.
  std::vector<long long> fds;
  size_t expectedOpen = 0;
  if (scenario == "mixed") {
    for (int n = 1; n <= 20; ++n) {
      for (size_t k = 0; k < lanvela::kSurveyPorts.size(); ++k) {
        if ((n + k) % 5 != 0) continue;
        long long fd = listenOn("127.0.0." + std::to_string(n), lanvela::kSurveyPorts[k]);
        if (fd < 0) return 1;
        fds.push_back(fd);
        ++expectedOpen;
      }
    }
  }

  double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  lanvela::OpenPortMap open = lanvela::sweep("127.0.0", nullptr);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = cpuSeconds() - cpu0;
  size_t found = 0;
  for (const auto& [addr, ports] : open) found += ports.size();

  std::printf("%-9s lanvela  wall %6.3f s  cpu %6.3f s  peak %5.1f MiB  open %zu/%zu",
              scenario.c_str(), wall, cpu, peakMiB(), found, expectedOpen);
  if (scenario == "silent") std::printf("  (bound 5.040 s, %+.1f %%)", (wall / 5.04 - 1) * 100);
  std::printf("\n");
  std::fflush(stdout);

  std::string ports;
  for (int p : lanvela::kSurveyPorts) ports += (ports.empty() ? "" : ",") + std::to_string(p);
  auto n0 = std::chrono::steady_clock::now();
  auto r = lanvela::platform::runCommand({"nmap", {"-sT", "-Pn", "-n", "-p", ports, "127.0.0.1-254"}, 0});
  double nwall = std::chrono::duration<double>(std::chrono::steady_clock::now() - n0).count();
  if (!r.started) {
    std::printf("%-9s nmap     not installed (scripts/install-deps.sh bench)\n", scenario.c_str());
  } else {
    std::printf("%-9s nmap     wall %6.3f s  (lanvela/nmap %.2f)%s\n", scenario.c_str(), nwall,
                wall / nwall, r.exit_code == 0 ? "" : "  nmap failed");
  }
  for (long long fd : fds) lanvela::bench::closeListener(fd);
  return found == expectedOpen ? 0 : 1;
}
