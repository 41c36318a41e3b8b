// Times one whole survey of 127.0.0.0/24 (sweep, identification, the whole
// scan) inside the namespace and with the fake devices that
// bench/survey_bench.py prepared.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/settings.h"
#include "bench/bench_host.h"
#include "identify/vendor.h"
#include "survey/assemble.h"
#include "survey/scan.h"
#include "survey/sweep.h"

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  // Nothing leaves loopback: the public-address lookup is refused at once.
  ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
  lanvela::loadSettings();
  lanvela::loadOUI();

  auto t0 = std::chrono::steady_clock::now();
  lanvela::OpenPortMap open = lanvela::sweep("127.0.0", nullptr);
  double sweepWall = since(t0);
  lanvela::PCInfo pc;
  auto t1 = std::chrono::steady_clock::now();
  auto rows = lanvela::assembleDevices("127.0.0", open, pc, nullptr);
  double identifyWall = since(t1);

  auto t2 = std::chrono::steady_clock::now();
  lanvela::ScanResult whole = lanvela::RunScan("bench", "127.0.0", nullptr);
  double wholeWall = since(t2);

  std::printf("survey: sweep %.3f s  identification %.3f s  whole scan %.3f s  "
              "devices %zu/%zu  peak %.1f MiB\n",
              sweepWall, identifyWall, wholeWall, rows.size(), whole.rows.size(),
              lanvela::bench::peakMiB());
  return 0;
}
