#include "survey/scan_stream.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/json.h"
#include "survey/store.h"

namespace lanvela {

namespace {

constexpr size_t kQueueRoom = 32;

// Progress values from RunScan's threads to the reader. Offers never wait:
// a full queue drops the value.
class ProgressQueue {
 public:
  void offer(int value) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_ || values_.size() >= kQueueRoom) return;
      values_.push_back(value);
    }
    cv_.notify_one();
  }

  // The result is handed over with the close, so whoever sees the queue
  // closed may read it.
  void close(ScanResult result) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      result_ = std::move(result);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // The next value, or nothing once the queue is closed and empty.
  std::optional<int> next() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !values_.empty() || closed_; });
    if (values_.empty()) return std::nullopt;
    int v = values_.front();
    values_.pop_front();
    return v;
  }

  const ScanResult& result() const { return result_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> values_;
  bool closed_ = false;
  ScanResult result_;
};

}  // namespace

std::string doneJSON(const ScanResult& result) {
  Json j = Json::object();
  j["pc"] = toJson(result.pc);
  j["rows"] = toJson(result.rows);
  return encodeJSON(j);
}

std::function<ScanEvent()> startScanStream(const std::string& site, const std::string& net) {
  auto queue = std::make_shared<ProgressQueue>();
  std::thread([queue, site, net] {
    ScanResult result = RunScan(site, net, [queue](int p) { queue->offer(p); });
    storeScan(result.pc, result.rows);
    queue->close(std::move(result));
  }).detach();
  return [queue] {
    if (auto p = queue->next())
      return ScanEvent{"event: progress\ndata: " + std::to_string(*p) + "\n\n", false};
    return ScanEvent{"event: done\ndata: " + doneJSON(queue->result()) + "\n\n", true};
  };
}

}  // namespace lanvela
