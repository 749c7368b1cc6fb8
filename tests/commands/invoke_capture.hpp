#pragma once
// Builds invokes for the dispatcher and records what they are answered.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "commands/invoke.hpp"

namespace quorvel::commands {

// How gtest prints an answer in a failed expectation.
inline void PrintTo(const InvokeAnswer& a, std::ostream* os) { *os << (a.ok ? "ok " : "failed ") << a.json; }

}  // namespace quorvel::commands

namespace quorvel::testing {

struct AnswerCapture {
  // The first answer, waiting up to 10 s; nullopt if none came.
  std::optional<commands::InvokeAnswer> wait() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return !answers.empty(); })) return std::nullopt;
    return answers.front();
  }
  std::size_t count() {
    std::scoped_lock lock(mutex);
    return answers.size();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<commands::InvokeAnswer> answers;  // guarded by mutex
};

inline commands::AnswerSink sink_into(const std::shared_ptr<AnswerCapture>& capture) {
  return [capture](commands::InvokeAnswer answer) {
    std::scoped_lock lock(capture->mutex);
    capture->answers.push_back(std::move(answer));
    capture->changed.notify_all();
  };
}

inline commands::Invoke make_invoke(std::string command, commands::InvokeBody body, commands::AnswerSink sink,
                                    bool app_origin = true) {
  commands::Invoke invoke;
  invoke.command = std::move(command);
  invoke.body = std::move(body);
  invoke.caller = commands::CallerIdentity{.window_label = "main", .app_origin = app_origin};
  invoke.answer = std::move(sink);
  return invoke;
}

// Dispatches the invoke and waits for its answer. A dispatch that is refused, or an invoke left
// unanswered, fails the test (and the answer is empty).
inline commands::InvokeAnswer answer_of(commands::Dispatcher& dispatcher, commands::Invoke invoke) {
  auto capture = std::make_shared<AnswerCapture>();
  invoke.answer = sink_into(capture);
  const std::string command = invoke.command;
  EXPECT_TRUE(dispatcher.dispatch_invoke(std::move(invoke))) << command;
  auto answer = capture->wait();
  if (!answer) {
    ADD_FAILURE() << command << " was not answered";
    return {};
  }
  return *answer;
}

}  // namespace quorvel::testing
