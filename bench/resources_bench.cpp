// The tool package road: a 256 MiB package from a loopback server, downloaded, hashed and
// extracted by bootstrap_ffmpeg, against the command-line tools doing the same one after
// another (curl -o, sha256sum, bsdtar -x; unzip -q when bsdtar is not installed). Run by hand
// (see bench/README.md):
//   build/bench/resources_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Target: BM_BootstrapDownload within 1.3x of BM_CommandLineTools.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "resources/download.hpp"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

// This is the size aimed at for the finished archive, not for its input; Package derives its entry
// sizes from it.
constexpr std::size_t kPackageBytes = 256u << 20;

// Answers every GET with the whole file (Content-Length, then sendfile), one connection at a
// time: the same server for both sides of the comparison.
class FileServer {
 public:
  explicit FileServer(fs::path file) : file_(std::move(file)) {
    // Close-on-exec keeps the sockets and the file out of the shells and tools that the benchmarks
    // start.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("cannot listen");
    // The zeroed address asks for port 0, so the kernel picks a free one; it has to be read back
    // before url() can name it.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once the socket listens and port_ is set. A client that connects
    // before the first accept waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    // The flag is set before the shutdown, which on Linux makes a blocked accept4 return an error.
    // Closing the descriptor alone would leave the thread waiting and the join below would hang.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/package.zip", port_); }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // The request is read once and ignored: neither its path nor its headers change the answer.
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      const std::string head = fmt::format(
          "HTTP/1.1 200 OK\r\nContent-Length: {}\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n",
          st.st_size);
      (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
      off_t offset = 0;
      // sendfile may send less than asked and moves offset on by what it sent, so the loop asks
      // for the rest. Zero or an error ends the transfer early.
      while (offset < st.st_size)
        if (::sendfile(client, fd, &offset, static_cast<std::size_t>(st.st_size - offset)) <= 0) break;
      ::close(fd);
      ::close(client);
    }
  }

  fs::path file_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A package like a release: a top folder with the tools and a large data file, stored as
// Deflate of data that compresses to about four fifths: 304 MiB in, about 256 MiB of package.
struct Package {
  // dir must stay declared before zip, whose initialiser uses it.
  testing::TempDir dir{"qv-resources-bench"};
  fs::path zip = dir / "package.zip";
  std::string sha256;

  Package() {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, zip.c_str());
    // A fixed seed gives the same input bytes on every run, so timings can be compared between
    // runs.
    std::mt19937_64 random(42);
    std::vector<char> block(1 << 20);
    auto add = [&](const char* name, std::size_t size) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name);
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0755);
      archive_entry_set_size(e, static_cast<la_int64_t>(size));
      archive_write_header(a, e);
      for (std::size_t done = 0; done < size; done += block.size()) {
        // Each 16-byte group gets 12 random bytes, which Deflate can hardly shrink, and 4 equal
        // ones, which it can. The block is a multiple of 16 bytes, so the last group ends exactly
        // at its end.
        for (std::size_t i = 0; i < block.size(); i += 16) {
          const std::uint64_t r[2] = {random(), random()};
          std::memcpy(&block[i], r, 12);
          std::memset(&block[i + 12], 'a', 4);
        }
        archive_write_data(a, block.data(), std::min(block.size(), size - done));
      }
      archive_entry_free(e);
    };
    // 256 * 15 / 16 gives 240 MiB here and 256 / 4 gives 64 MiB below, 304 MiB together. Both are
    // whole numbers of 1 MiB blocks.
    add("ffmpeg-7.1/bin/ffmpeg", kPackageBytes * 15 / 16);
    add("ffmpeg-7.1/bin/ffprobe", kPackageBytes / 4);
    // Closing writes the zip's central directory, so the file may only be hashed after this.
    archive_write_close(a);
    archive_write_free(a);
    // The package's checksum, as the manifest would give it.
    const std::string cmd = fmt::format("sha256sum '{}'", zip.string());
    FILE* p = ::popen(cmd.c_str(), "r");
    // sha256sum prints the 64 hex digits first and the file name after them; the 65th byte stays
    // zero and ends the string.
    char out[65] = {};
    if (p == nullptr || std::fread(out, 1, 64, p) != 64) throw std::runtime_error("sha256sum failed");
    ::pclose(p);
    sha256 = out;
  }
};

// Built on the first call, before that benchmark's timed loop, and then shared, so both sides work
// on the same archive.
Package& package() {
  static Package instance;
  return instance;
}

void BM_BootstrapDownload(benchmark::State& state) {
  auto& pkg = package();
  FileServer server(pkg.zip);
  // The request takes pointers to the limiter and the manifest entry, so both are declared outside
  // the loop and outlive it.
  media::MediaProcessLimiter limiter{media::MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  resources::ToolManifest entry;
  entry.url_linux = server.url();
  entry.version_linux = "7.1";
  entry.sha256_linux = pkg.sha256;
  for (auto _ : state) {
    resources::DownloadRequest request{
        {}, pkg.dir / "root", pkg.dir / "root" / "tools" / "ffmpeg", &entry, "linux", std::nullopt, {}, &limiter};
    auto done = resources::bootstrap_ffmpeg(request);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  // The rate counts the compressed package, not the 304 MiB extracted from it; the other benchmark
  // counts the same way.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(pkg.zip)));
  state.SetLabel(fmt::format("package {:.1f} MiB", static_cast<double>(fs::file_size(pkg.zip)) / 1048576.0));
}
// Wall time is what counts, since the server works on another thread and waiting for it uses no
// CPU time.
BENCHMARK(BM_BootstrapDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CommandLineTools(benchmark::State& state) {
  auto& pkg = package();
  FileServer server(pkg.zip);
  const fs::path out = pkg.dir / "cli";
  const bool has_bsdtar = std::system("command -v bsdtar >/dev/null 2>&1") == 0;
  const std::string extract = has_bsdtar ? fmt::format("bsdtar -x -f '{0}/archive.zip' -C '{0}/x'", out.string())
                                         : fmt::format("unzip -q -o '{0}/archive.zip' -d '{0}/x'", out.string());
  // The steps are joined with &&, so any failure gives a non-zero status. The digest is computed
  // for its cost and thrown away, not compared.
  const std::string cmd =
      fmt::format("curl -s -o '{0}/archive.zip' '{1}' && sha256sum '{0}/archive.zip' >/dev/null && {2}", out.string(),
                  server.url(), extract);
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the last extraction stays outside the timing. The x directory must exist beforehand
    // because bsdtar -C changes into it.
    fs::remove_all(out);
    fs::create_directories(out / "x");
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("command-line tools failed");
  }
  state.SetLabel(has_bsdtar ? "bsdtar" : "unzip (bsdtar not installed)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(pkg.zip)));
}
// The tools run as child processes, so this process's own CPU time would miss their work.
BENCHMARK(BM_CommandLineTools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
