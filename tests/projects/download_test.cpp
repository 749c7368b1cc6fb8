/*
 * Checks project downloads against a real HTTP server on the loopback interface. The fixture
 * starts the server on a free port, scripts answers per path, and calls download_project_file with
 * options that record the retry pauses instead of waiting them out. Handlers run on the server's
 * side and count requests in hits_, while the tests judge the outcome by the returned text, the
 * recorded pauses, that count and the bytes left in the project folder. The count is shared
 * between paths, so it goes back to zero before a second path is scripted to fail.
 */
#include "projects/download.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "projects/lifecycle.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;
using namespace std::chrono_literals;

// A loopback HTTP server whose answers the test scripts per path.
class LoopbackServer {
 public:
  // Binding comes before the thread starts, so port_ is set before url() can be called.
  // listen_after_bind blocks for as long as the server runs, hence the thread; the loop holds the
  // constructor until requests can be served.
  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // stop() makes listen_after_bind return; joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class DownloadTest : public testing::PilotProjectTest {
 protected:
  void SetUp() override {
    PilotProjectTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so it has to be checked for
    // here.
    if (HasFatalFailure()) return;
    // Records each pause in milliseconds and returns at once; the 15 seconds of backoff in the
    // first test cost no time.
    options_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(d.count()); };
    options_.idle_timeout = 1s;
  }
  TextResult<std::string> download(std::string_view relative, std::string_view url) {
    return download_project_file(location_, id_, relative, url, options_);
  }
  // Answers `failures` times with `status`, then 200 with `body`.
  void flaky(const std::string& path, int status, int failures, std::string body) {
    // The handler outlives this call, so the arguments are captured by copy. With failures = 4,
    // the requests that find hits_ at 0 to 3 get the status and the fifth gets the body.
    server_.server().Get(path, [=, this](const httplib::Request&, httplib::Response& res) {
      if (hits_++ < failures) {
        res.status = status;
        res.set_content("error page", "text/plain");
        return;
      }
      res.set_content(body, "application/octet-stream");
    });
  }

  LoopbackServer server_;
  DownloadOptions options_;
  std::vector<long long> pauses_;
  // Atomic because the server's threads increment it while the test thread reads and resets it.
  std::atomic<int> hits_{0};
};

TEST_F(DownloadTest, RetriesTransientStatusesWithGrowingPauses) {
  flaky("/four", 503, 4, "payload");
  // The spaces around the URL must be trimmed, and the missing folder "new" must be made on the
  // way.
  auto saved = download("assets/audios/new/voice.mp3", "  " + server_.url("/four?sig=secret") + " ");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (dir_ / "assets/audios/new/voice.mp3").string());
  EXPECT_EQ(read_text(dir_ / "assets/audios/new/voice.mp3"), "payload");
  EXPECT_EQ(pauses_, (std::vector<long long>{1000, 2000, 4000, 8000}));

  // Left at 5, the count would make "/five" answer 200 at once.
  hits_ = 0;
  pauses_.clear();
  flaky("/five", 503, 5, "never");
  EXPECT_EQ(download("a.bin", server_.url("/five")).error(),
            "Failed to download the file: HTTP 503 Service Unavailable");
  // Five attempts have four pauses between them: none follows the last one, whose status becomes
  // the error.
  EXPECT_EQ(pauses_.size(), 4u);
  EXPECT_EQ(hits_.load(), 5);
}

TEST_F(DownloadTest, FinalStatusesFailAtOnceAndLeaveTheTargetAlone) {
  write_text(dir_ / "keep.bin", "old");
  flaky("/forbidden", 403, 100, "");
  EXPECT_EQ(download("keep.bin", server_.url("/forbidden")).error(), "Failed to download the file: HTTP 403 Forbidden");
  EXPECT_TRUE(pauses_.empty());
  hits_ = 0;
  // Unlike 403, a 404 is retried, so it uses up all five attempts before it is reported.
  flaky("/missing", 404, 100, "");
  EXPECT_EQ(download("keep.bin", server_.url("/missing")).error(), "Failed to download the file: HTTP 404 Not Found");
  EXPECT_EQ(hits_.load(), 5);
  EXPECT_EQ(read_text(dir_ / "keep.bin"), "old");
  // keep.bin lies directly in dir_, so a temp file left beside it would show up in this flat
  // listing.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_FALSE(e.path().filename().string().ends_with(".tmp"));
}

TEST_F(DownloadTest, TruncatedOrStalledBodiesAreRetriedAndNeverHalfWritten) {
  write_text(dir_ / "keep.bin", "old");
  server_.server().Get("/truncated", [this](const httplib::Request&, httplib::Response& res) {
    // Taken once per request and captured by value, so the provider keeps its own attempt number
    // even if it is called several times for one answer.
    const int hit = hits_++;
    res.set_content_provider(100, "application/octet-stream",
                             [hit](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (hit == 0 && offset == 0) {
                                 sink.write("half", 4);
                                 return false;  // the connection drops before the announced length arrived
                               }
                               if (hit == 1) std::this_thread::sleep_for(2500ms);  // stalls past the idle limit
                               const std::string rest(100 - offset, 'x');
                               sink.write(rest.data(), rest.size());
                               return true;
                             });
  });
  const auto before = pauses_.size();
  auto saved = download("keep.bin", server_.url("/truncated"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_text(dir_ / "keep.bin"), std::string(100, 'x'));
  // One pause after the dropped connection and one after the stall; the third attempt delivers all
  // 100 bytes.
  EXPECT_EQ(pauses_.size() - before, 2u);

  hits_ = 0;
  server_.server().Get("/always-short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("half", 4);
      return false;
    });
  });
  auto failed = download("keep.bin", server_.url("/always-short"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to read the downloaded content: ")) << failed.error();
  // The content saved by the first half of the test survives five short answers.
  EXPECT_EQ(read_text(dir_ / "keep.bin"), std::string(100, 'x'));
}

TEST_F(DownloadTest, RedirectsAreFollowedOnlyToHttp) {
  server_.server().Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.url("/target"));
  });
  // An empty body with status 200 is a complete download and gives an empty file, not an error.
  server_.server().Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "a/b"); });
  server_.server().Get(
      "/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  ASSERT_TRUE(download("empty.bin", server_.url("/to-http")));
  EXPECT_EQ(read_text(dir_ / "empty.bin"), "");
  // Following this redirect would copy a local file into the project.
  auto refused = download("stolen.txt", server_.url("/to-file"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to download the file: ")) << refused.error();
  EXPECT_FALSE(fs::exists(dir_ / "stolen.txt"));
  EXPECT_FALSE(download("x.txt", "ftp://127.0.0.1/x"));
}

TEST_F(DownloadTest, PathAndUrlChecksComeBeforeTheNetwork) {
  EXPECT_EQ(download("../x", server_.url("/x")).error(), "Invalid relative path: ../x");
  // The folder new/dir exists afterwards although the URL is refused: the target's parent is made
  // before the URL is looked at.
  EXPECT_EQ(download("new/dir/a.bin", "   ").error(), "Failed to download the file: the URL cannot be empty");
  EXPECT_TRUE(fs::is_directory(dir_ / "new/dir"));
  EXPECT_EQ(hits_.load(), 0);
  flaky("/ok", 200, 0, "body");
  // The download itself succeeds here; putting the file where a folder stands is what fails, and
  // the message says so.
  auto onto_folder = download("assets", server_.url("/ok"));
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().starts_with("Failed to write the downloaded file: ")) << onto_folder.error();
  EXPECT_EQ(download_project_file(location_, "nope", "a", "http://x", options_).error(),
            "Project does not exist: nope");
}

TEST(HttpReason, PhrasesAndRetryableStatuses) {
  EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
  // 500 and 599 are the two ends of the server error range; the four others are client errors that
  // are retried all the same.
  for (long s : {500L, 599L, 404L, 408L, 425L, 429L}) EXPECT_TRUE(is_retryable_status(s)) << s;
  for (long s : {400L, 401L, 403L, 405L, 410L, 302L}) EXPECT_FALSE(is_retryable_status(s)) << s;
}

}  // namespace
}  // namespace quorvel::projects
