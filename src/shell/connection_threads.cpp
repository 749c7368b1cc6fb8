#include "shell/connection_threads.hpp"

#include <exception>
#include <system_error>

#include "core/log.hpp"

namespace quorvel::shell {

namespace {
constexpr std::string_view kTarget = "quorvel_lib::shell::bridge";
}

ConnectionThreads::ConnectionThreads(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::reap_locked() {
  for (const auto id : finished_) {
    auto it = threads_.find(id);
    if (it != threads_.end()) {
      it->second.join();
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void ConnectionThreads::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // The server enqueues nothing after shutdown; were it to, the job still runs so that its
    // connection is closed.
    lock.unlock();
    job();
    return;
  }
  reap_locked();
  jobs_.push_back(std::move(job));
  // Every job beyond the idle threads gets a thread of its own, so a quick request never waits
  // behind invokes that wait for their commands.
  if (jobs_.size() > idle_ && live_ < max_threads_) {
    ++live_;
    try {
      std::thread thread([this] { loop(); });
      const auto id = thread.get_id();
      threads_.emplace(id, std::move(thread));
      return;
    } catch (const std::system_error& e) {
      // Out of threads: the job waits for a running one.
      --live_;
      log::warn(kTarget, "cannot start a connection thread: {}", e.what());
    }
  }
  wakeup_.notify_one();
}

void ConnectionThreads::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        log::error(kTarget, "a connection ended with an exception: {}", e.what());
      } catch (...) {
        log::error(kTarget, "a connection ended with an exception");
      }
      job = nullptr;  // what the connection held goes before the wait for the next
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wakeup_.wait_for(lock, keep_alive_, [&] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;  // idle for the keep-alive time
  }
  --live_;
  finished_.push_back(std::this_thread::get_id());
  drained_.notify_all();
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wakeup_.notify_all();
  // Queued connections still run (the server has stopped, so they end at once).
  while (!jobs_.empty() && live_ == 0) {
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  drained_.wait(lock, [&] { return live_ == 0; });
  reap_locked();
  for (auto& [id, thread] : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

std::size_t ConnectionThreads::live_threads() const {
  std::scoped_lock lock(mutex_);
  return live_;
}

}  // namespace quorvel::shell
