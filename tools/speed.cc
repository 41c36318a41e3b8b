#include "tools/speed.h"

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "base/settings.h"
#include "shell/activity.h"
#include "shell/reply.h"

namespace lanvela {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFailed[] = "측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요.";
constexpr long kIdleConnectionSeconds = 90;

// The connection pool of the whole process: every speed-test request
// shares connections, name lookups and TLS sessions through one share
// handle. Never destroyed.
class Pool {
 public:
  Pool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->mutexFor(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->mutexFor(data).unlock();
  }
  std::mutex& mutexFor(curl_lock_data data) {
    return mutexes_[data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE];
  }

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

struct Transfer {
  bool responded = false;  // a response (its status line) arrived
  int64_t bytes = 0;       // body bytes received
  double seconds = 0;      // from the start to the end of the body
};

size_t countBody(char*, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->bytes += static_cast<int64_t>(size * n);
  return size * n;
}

// One request of the test, its body read to the end and dropped. upload,
// when given, is POSTed as application/octet-stream. The clock runs from
// start, which the caller notes.
Transfer perform(const std::string& url, const std::string* upload,
                 Clock::time_point start) {
  Transfer t;
  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return t;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kSpeedRequestLimitMs);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  if (pool().share() != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, pool().share());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, countBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr,
                                                             curl_slist_free_all);
  if (upload != nullptr) {
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    // No "Expect: 100-continue": the body goes at once.
    if (h != nullptr) h = curl_slist_append(h, "Expect:");
    headers.reset(h);
    if (!headers) return t;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(upload->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, upload->data());
  }
  curl_easy_perform(c);
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A transfer cut after the response began still counts what arrived.
  t.responded = status != 0;
  return t;
}

}  // namespace

double mbps(int64_t bytes, double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<double>(bytes) * 8 / seconds / 1000000;
}

Json speedTest(const std::string& base) {
  std::map<std::string, Json> reply = {{"ok", true}};

  Clock::time_point start = Clock::now();
  Transfer probe = perform(base + "/__down?bytes=" + std::to_string(kLatencyBytes),
                           nullptr, start);
  if (probe.responded) {
    reply["ping_ms"] = static_cast<int64_t>(probe.seconds * 1000);
  }

  start = Clock::now();
  Transfer down = perform(base + "/__down?bytes=" + std::to_string(kDownloadBytes),
                          nullptr, start);
  if (down.responded) reply["down_mbps"] = mbps(down.bytes, down.seconds);

  start = Clock::now();
  const std::string zeros(static_cast<size_t>(kUploadBytes), '\0');
  Transfer up = perform(base + "/__up", &zeros, start);
  if (up.responded) reply["up_mbps"] = mbps(kUploadBytes, up.seconds);

  if (!down.responded) {
    reply["ok"] = false;
    reply["err"] = kFailed;
  }
  return jsonMap(reply);
}

void speedHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json; charset=utf-8");
  writeJSON(res, speedTest(settings().SpeedtestURL));
}

}  // namespace lanvela
