// Splitting a large script into episodes, scanning a tree of 100,000 files for videos (against
// find(1) on the same tree), and downloading 256 MiB from a loopback server into a file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/temp_dir.hpp"
#include "projects/download.hpp"
#include "projects/script_split.hpp"
#include "projects/video_scan.hpp"

namespace {

namespace fs = std::filesystem;
namespace projects = quorvel::projects;

// About 10 MB: English and Chinese paragraphs separated by blank lines, no markers, so the
// whole text goes through counting and packing.
const std::string& big_script() {
  // Generated once, on the first call; the benchmark fetches it before its loop, so generation is
  // not timed.
  static const std::string text = [] {
    std::string out;
    int i = 0;
    // The size is in bytes, and a Chinese character takes three in UTF-8. It is tested before each
    // append, so the text ends past 10,000,000 by less than one paragraph.
    while (out.size() < 10'000'000) {
      if (i % 2 == 0) {
        // The number makes each English paragraph different. The text holds both the ASCII
        // apostrophe and the typographic one.
        out += fmt::format(
            "Paragraph {} tells how the well-known hero didn't stop walking toward the hills, "
            "and how rock’n’roll played from a radio as night came down on the valley.\n\n",
            i);
      } else {
        out += "第二段讲述主人公在山谷里遇见了一位老人，老人告诉他关于这片土地的古老传说和秘密。\n\n";
      }
      ++i;
    }
    return out;
  }();
  return text;
}

void BM_SplitScript10MB(benchmark::State& state) {
  const std::string& text = big_script();
  for (auto _ : state) {
    auto episodes = projects::split_script_into_episodes(text, 900);
    benchmark::DoNotOptimize(episodes);
  }
  // Total bytes over all iterations, from which the library derives the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitScript10MB)->Unit(benchmark::kMillisecond);

// 100 folders of 1,000 files, one in ten a video.
const fs::path& big_tree() {
  // Static, so the scan and find(1) walk the same tree. It must be declared before `made`, whose
  // initializer creates files in it.
  static quorvel::testing::TempDir dir{"qv-bench-scan"};
  // The initializer of a static runs once, so later calls skip the creation of the 100,000 files.
  static const bool made = [] {
    for (int d = 0; d < 100; ++d) {
      const fs::path folder = dir.path() / fmt::format("folder{:03}", d);
      fs::create_directories(folder);
      for (int f = 0; f < 1000; ++f) {
        // Names with f = 0, 10, 20 and so on get mp4: 100 per folder, 10,000 in all, the count the
        // scan checks. The temporary stream closes at the end of the statement, leaving an empty
        // file and no open descriptor.
        std::ofstream(folder / fmt::format("clip{:04}.{}", f, f % 10 == 0 ? "mp4" : "jpg"));
      }
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_ScanTree100k(benchmark::State& state) {
  const fs::path& root = big_tree();
  for (auto _ : state) {
    auto found = projects::scan_video_folder(root.string());
    // SkipWithError marks the run as failed but does not leave the body; the rest of the iteration
    // still runs.
    if (!found || found->size() != 10'000) state.SkipWithError("unexpected scan result");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ScanTree100k)->Unit(benchmark::kMillisecond);

// The same walk by find(1), printing the matches, with its start-up included.
void BM_FindTree100k(benchmark::State& state) {
  // The escaped parentheses reach find instead of opening a subshell, and they group the -o tests
  // so that -type f applies to each. The quotes hold as long as the path contains no single quote.
  const std::string command =
      fmt::format("find -L '{}' -type f \\( -iname '*.mp4' -o -iname '*.mov' -o -iname '*.mkv' \\) > /dev/null",
                  big_tree().string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindTree100k)->Unit(benchmark::kMillisecond);

// A bare HTTP/1.1 server on loopback that answers every request with `size` bytes.
class BulkServer {
 public:
  // The address is zero-initialized, so the port is 0 and the kernel picks a free one; getsockname
  // then reads it back for url(). The thread starts last, when the socket it accepts on is ready.
  explicit BulkServer(std::size_t size) : size_(size) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~BulkServer() {
    // The flag stops the loop after a client being served, and the shutdown wakes a blocked
    // accept. The join must come before the members go: destroying a joinable std::thread
    // terminates the program.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/bulk.bin", port_); }

 private:
  // Serves one connection at a time on the server's own thread. The request is read up to its
  // blank line but not interpreted, so each path gets the same answer.
  void serve() {
    const std::string chunk(1 << 20, 'q');
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      // The header may arrive in pieces, so the search covers all the text gathered so far, not
      // just the last read.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", size_);
      (void)::write(client, head.data(), head.size());
      std::size_t left = size_;
      while (left > 0) {
        // The last piece may be shorter: 2.5 MiB would go out as 1, 1 and 0.5. A write may also
        // accept less than asked, so only `w` is subtracted; restarting at the chunk's beginning
        // is harmless, as its bytes are all equal.
        const std::size_t n = std::min(left, chunk.size());
        const ssize_t w = ::write(client, chunk.data(), n);
        if (w <= 0) break;
        left -= static_cast<std::size_t>(w);
      }
      ::close(client);
    }
  }
  std::size_t size_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it while the server's thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_Download256MiB(benchmark::State& state) {
  // 268,435,456 bytes, or 256 full chunks when no write falls short.
  constexpr std::size_t kSize = 256u << 20;
  BulkServer server(kSize);
  quorvel::testing::TempDir dir{"qv-bench-download"};
  const fs::path target = dir / "bulk.bin";
  for (auto _ : state) {
    auto done = projects::download_to_file(server.url(), target);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
// Wall time, because much of a download is spent waiting on the socket while the server's thread
// works.
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
