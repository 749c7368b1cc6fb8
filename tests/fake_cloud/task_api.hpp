#pragma once
// The cloud's task API on the fake service, for the front end's tests: task submission and
// status, uploads and downloads, the error-log upload, client configuration, configuration
// items and text contents, with the CORS answers a page origin needs. Tasks end by rules a test
// posts (or by defaults per task type), results are real media made with FFmpeg, and faults
// (failing statuses, slow or malformed answers) come on demand. A control API under /__fake/
// (JSON, no CORS) sets all of that up and shows what the service saw; docs/fake-cloud.md
// describes it.
#include <filesystem>
#include <memory>

#include "fake_cloud/fake_cloud.hpp"

namespace quorvel::testing {

struct TaskApiOptions {
  // FFmpeg for media results; empty: media tasks fail with "no ffmpeg".
  std::filesystem::path ffmpeg;
};

class TaskApi {
 public:
  // Adds the task API's routes to `cloud`, which must outlive this object's requests (declare
  // it first). Task requests need the token the cloud's default account signs in with.
  TaskApi(FakeCloud& cloud, TaskApiOptions options);
  ~TaskApi();
  TaskApi(const TaskApi&) = delete;
  TaskApi& operator=(const TaskApi&) = delete;

  struct Impl;

 private:
  FakeCloud& cloud_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel::testing
