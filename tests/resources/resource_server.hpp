/*
 * Builds ZIP packages in memory and serves them from a thread of its own for as long as the server
 * object lives. A test stores an answer with set() and passes url() to the code it tries out. The
 * /chunked, /short and /stall routes send the body stored under the plain name, so one
 * set("/a.zip", ...) also serves /short/a.zip. Handlers run on the server's threads while the test
 * may still change routes, so both sides go through one mutex and handlers work on copies.
 */
#pragma once
// A loopback resource server for the provisioning tests, and the tool packages it serves: ZIP
// archives built at test time whose tools are small scripts that exec the system's FFmpeg.
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace quorvel::testing {

// The defaults let a plain file be written as {name, content}. perm counts for files alone, as
// make_zip gives folders 0755 and links 0777, and link_target is read for links alone.
struct ZipEntry {
  enum class Type { File, Dir, Symlink };
  ZipEntry(std::string n, std::string c = {}, Type t = Type::File, int p = 0644, std::string l = {})
      : name(std::move(n)), content(std::move(c)), type(t), perm(p), link_target(std::move(l)) {}
  std::string name;
  std::string content;
  Type type;
  int perm;
  std::string link_target;
};

// Builds a ZIP archive in memory with libarchive (Deflate).
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Keeps libarchive from padding the last block, so the string ends where the archive ends.
  archive_write_set_bytes_in_last_block(a, 1);
  // The callback appends each block to out and must return the number of bytes it took. out has to
  // outlive the writer, because closing still writes to it.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (e.type == ZipEntry::Type::Dir) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.type == ZipEntry::Type::Symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link_target.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, static_cast<__LA_MODE_T>(e.perm));
      // The size must be known before the header is written, and the data that follows may not
      // exceed it.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.type == ZipEntry::Type::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the ZIP directory at the end of the archive, so out is not complete before
  // this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// exec puts the tool in the shell's place, so its exit status and signals reach the caller
// directly. The quoted "$@" keeps an argument with blanks in one piece.
inline std::string tool_script(std::string_view tool) {
  return fmt::format("#!/bin/sh\nexec /usr/bin/{} \"$@\"\n", tool);
}

// A package laid out as release archives are: one top folder with the tools in bin/. Its
// README.txt says which version it is ("tools 7.1\n").
inline std::string working_package(bool with_ffprobe = true, std::string_view version = "7.1") {
  // Ends in a slash, so it serves both as the folder's own entry and as the prefix of the names
  // below it.
  const std::string top = fmt::format("ffmpeg-{}/", version);
  std::vector<ZipEntry> entries = {{top, "", ZipEntry::Type::Dir},
                                   {top + "bin/ffmpeg", tool_script("ffmpeg")},
                                   {top + "README.txt", fmt::format("tools {}\n", version)}};
  if (with_ffprobe) entries.push_back({top + "bin/ffprobe", tool_script("ffprobe")});
  return make_zip(entries);
}

// Serves routes set by the test. Also:
//   /chunked/<name>  the file of <name> without a length (chunked)
//   /short/<name>    announces the whole length, sends half, then drops the connection
//   /stall/<name>    sends a little, then nothing until the server stops
class ResourceServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
  };

  ResourceServer() {
    server_.Get(R"(/chunked/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      // The provider runs after this handler has returned, so it shares ownership of the body.
      auto body = std::make_shared<std::string>(route("/" + req.matches[1].str()).body);
      res.set_chunked_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
        // A body of 150,000 bytes goes out as 65,536, 65,536 and 18,928. An empty body is finished
        // on the first call.
        const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
        if (n > 0) sink.write(body->data() + offset, n);
        if (offset + n >= body->size()) sink.done();
        return true;
      });
    });
    server_.Get(R"(/short/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = std::make_shared<std::string>(route("/" + req.matches[1].str()).body);
      res.set_content_provider(body->size(), "application/zip", [body](size_t offset, size_t, httplib::DataSink& sink) {
        // With 1,000 bytes announced, the first call sends 500 and the next one, at offset 500,
        // ends the connection.
        if (offset >= body->size() / 2) return false;  // drop the connection
        sink.write(body->data(), body->size() / 2);
        return true;
      });
    });
    server_.Get(R"(/stall/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = std::make_shared<std::string>(route("/" + req.matches[1].str()).body);
      res.set_content_provider(body->size(), "application/zip",
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(body->data(), 16);
                                   return true;
                                 }
                                 while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 // Reached within about 20 ms of the destructor setting stopping_.
                                 return false;
                               });
    });
    // Has to be added last: httplib tries the patterns in the order they were added, and this one
    // also matches the three special routes.
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Route r = route(req.path);
      res.status = r.status;
      res.set_content(r.body, "application/octet-stream");
    });
    // Binding before the thread starts makes the port known to url() at once. The system picks a
    // free port, so tests can run side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters: the flag releases a stalled request, stop() ends the listening, and only
  // then can the join return.
  ~ResourceServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  // A second call for the same path replaces the answer. The path is compared with the one in the
  // request, so it needs its leading slash.
  void set(const std::string& path, int status, std::string body) {
    std::scoped_lock lock(mutex_);
    routes_[path] = Route{status, std::move(body)};
  }
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

 private:
  Route route(const std::string& path) {
    std::scoped_lock lock(mutex_);
    auto it = routes_.find(path);
    return it == routes_.end() ? Route{404, "not found"} : it->second;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

}  // namespace quorvel::testing
