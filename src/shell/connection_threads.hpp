#pragma once
// The threads that serve the bridge's connections. An invoke keeps its connection's thread until
// the command answers, which for a cloud call may take long; a fixed pool would let a few dozen
// waiting invokes hold every thread while a quick call queues behind them. This pool starts a
// thread whenever no idle one is free, up to a cap far above what a page keeps waiting, and lets
// threads that stayed idle end.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::shell {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued, then ends and joins every thread. A later enqueue runs on the caller.
  void shutdown() override;

  std::size_t live_threads() const;

 private:
  void loop();
  void reap_locked();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> jobs_;          // guarded by mutex_
  std::map<std::thread::id, std::thread> threads_;  // guarded by mutex_
  std::vector<std::thread::id> finished_;           // guarded by mutex_; ended, not joined yet
  std::size_t live_ = 0;                            // guarded by mutex_
  std::size_t idle_ = 0;                            // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
};

}  // namespace quorvel::shell
