#include "shell/desktop/webview_schemes.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "shell/desktop/webview_shell.hpp"
#include "shell/local_files.hpp"

// ---- a stream that ends after a number of bytes ----------------------------------------------
// A byte range of a file is served straight from the file: seeked to the range's start and cut
// off at its end, so a video of gigabytes is never read into memory for a seek.
extern "C" {
struct QvRangeStream {
  GInputStream parent_instance;
  GInputStream* base;
  guint64 remaining;
};
struct QvRangeStreamClass {
  GInputStreamClass parent_class;
};
}

namespace {

gpointer g_range_stream_parent_class = nullptr;

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<QvRangeStream*>(stream);
  if (self->remaining == 0) return 0;
  const auto want = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  const gssize got = g_input_stream_read(self->base, buffer, want, cancellable, error);
  if (got > 0) self->remaining -= static_cast<guint64>(got);
  return got;
}

gboolean range_stream_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<QvRangeStream*>(stream);
  return g_input_stream_close(self->base, cancellable, error);
}

void range_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<QvRangeStream*>(object);
  g_clear_object(&self->base);
  static_cast<GObjectClass*>(g_range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(gpointer klass, gpointer /*data*/) {
  g_range_stream_parent_class = g_type_class_peek_parent(klass);
  static_cast<GObjectClass*>(klass)->finalize = range_stream_finalize;
  auto* input = static_cast<GInputStreamClass*>(klass);
  input->read_fn = range_stream_read;
  input->close_fn = range_stream_close;
}

// Instances start zeroed: no base stream, nothing left to read.
GType range_stream_type() {
  static const GType type =
      g_type_register_static_simple(G_TYPE_INPUT_STREAM, "QuorvelRangeStream", sizeof(QvRangeStreamClass),
                                    range_stream_class_init, sizeof(QvRangeStream), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

namespace quorvel::shell::desktop {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell";

// Requests whose answer is still being made on a worker; they point at the core.
std::atomic<int> g_pending_requests{0};

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

// One answer to a scheme request, made off the main thread.
struct SchemeAnswer {
  int status = 200;
  std::string mime = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                                   // used when `stream` is empty
  std::unique_ptr<GInputStream, ObjectUnref> stream;  // the file range
  gint64 length = -1;
};

SchemeAnswer text_answer(int status, std::string text) {
  SchemeAnswer answer;
  answer.status = status;
  answer.mime = "text/plain; charset=utf-8";
  answer.body = std::move(text);
  return answer;
}

// The path inside the URI after "<scheme>://localhost", without query or fragment; nullopt for
// another host.
std::optional<std::string> localhost_path(std::string_view uri, std::string_view scheme) {
  const std::string prefix = fmt::format("{}://localhost", scheme);
  if (uri.size() < prefix.size()) return std::nullopt;
  std::string head(uri.substr(0, prefix.size()));
  std::ranges::transform(head, head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (head != prefix) return std::nullopt;
  auto rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "localhost:8080", "localhost.evil"
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest.empty() ? std::string_view("/") : rest);
}

SchemeAnswer answer_app_asset(const shell::ShellCore& core, std::string_view encoded_path) {
  auto path = shell::percent_decode(encoded_path);
  if (!path) return text_answer(400, "Bad Request");
  auto asset = core.respond_asset(*path);
  SchemeAnswer answer;
  answer.status = asset.status;
  answer.mime = std::move(asset.mime);
  answer.body = std::move(asset.body);
  if (asset.csp) answer.headers.emplace_back("Content-Security-Policy", std::move(*asset.csp));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

SchemeAnswer answer_local_file(shell::ShellCore& core, std::string_view encoded_path, std::string_view range_header) {
  // The page's convertFileSrc encodes the whole absolute path into the first path segment.
  auto path = shell::percent_decode(encoded_path.starts_with('/') ? encoded_path.substr(1) : encoded_path);
  if (!path || path->empty()) return text_answer(400, "Bad Request");
  auto found = shell::find_local_file(core.file_scope(), shell::fs::path(*path));
  if (!found) return text_answer(found.error(), found.error() == 403 ? "Forbidden" : "Not Found");
  std::error_code ec;
  const auto size = shell::fs::file_size(*found, ec);
  if (ec) return text_answer(404, "Not Found");
  auto range = shell::parse_byte_range(range_header, size);
  if (!range) {
    auto answer = text_answer(416, "Range Not Satisfiable");
    answer.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return answer;
  }
  std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(found->c_str()));
  GError* raw_error = nullptr;
  std::unique_ptr<GFileInputStream, ObjectUnref> in(g_file_read(file.get(), nullptr, &raw_error));
  if (!in) {
    log::warn(kTarget, "cannot open local file {}: {}", found->string(),
              raw_error ? raw_error->message : "unknown error");
    g_clear_error(&raw_error);
    return text_answer(404, "Not Found");
  }
  std::uint64_t first = 0;
  std::uint64_t count = size;
  SchemeAnswer answer;
  answer.mime = std::string(shell::mime_type_for(found->string()));
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  if (*range) {
    first = (*range)->first;
    count = (*range)->last - first + 1;
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, (*range)->last, size));
    if (first > 0 &&
        !g_seekable_seek(G_SEEKABLE(in.get()), static_cast<goffset>(first), G_SEEK_SET, nullptr, &raw_error)) {
      g_clear_error(&raw_error);
      return text_answer(404, "Not Found");
    }
  }
  auto* bounded = static_cast<QvRangeStream*>(g_object_new(range_stream_type(), nullptr));
  bounded->base = G_INPUT_STREAM(in.release());
  bounded->remaining = count;
  answer.stream.reset(G_INPUT_STREAM(bounded));
  answer.length = static_cast<gint64>(count);
  return answer;
}

// Local files are fetched by the application's pages, another origin: every answer, refusals
// included, names that origin, or the page sees only a network error instead of the status.
SchemeAnswer file_answer(SchemeAnswer answer) {
  answer.headers.emplace_back("Access-Control-Allow-Origin", "quorvel-app://localhost");
  answer.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  return answer;
}

// What a request carries to the worker and back.
struct SchemeJob {
  shell::ShellCore* core = nullptr;
  bool file = false;
  std::string path;
  std::string range;
  SchemeAnswer answer;
};

void finish(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  GInputStream* stream = answer.stream.release();
  gint64 length = answer.length;
  if (stream == nullptr) {
    length = static_cast<gint64>(answer.body.size());
    auto* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
  // Setting the headers replaces the whole response head, the content type set above included:
  // without it among them every answer reaches the loader untyped, and a style sheet from a
  // nosniff answer is then refused. So the type goes into the headers as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.mime.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void run_job(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto* job = static_cast<SchemeJob*>(data);
  job->answer = job->file ? file_answer(answer_local_file(*job->core, job->path, job->range))
                          : answer_app_asset(*job->core, job->path);
  g_task_return_boolean(task, TRUE);
}

void job_done(GObject* /*source*/, GAsyncResult* result, gpointer user_data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(user_data);
  auto* job = static_cast<SchemeJob*>(g_task_get_task_data(G_TASK(result)));
  finish(request, std::move(job->answer));
  g_object_unref(request);
  g_pending_requests.fetch_sub(1);
}

// The answer is made on GLib's worker pool (decompressing the script bundle, opening and
// seeking a file) and the request finished back on the main thread, which WebKit requires.
void respond_off_main_thread(WebKitURISchemeRequest* request, std::unique_ptr<SchemeJob> job) {
  g_pending_requests.fetch_add(1);
  GTask* task = g_task_new(nullptr, nullptr, job_done, g_object_ref(request));
  g_task_set_task_data(task, job.release(), [](gpointer p) { delete static_cast<SchemeJob*>(p); });
  g_task_run_in_thread(task, run_job);
  g_object_unref(task);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* core = static_cast<shell::ShellCore*>(user_data);
  auto path = localhost_path(webkit_uri_scheme_request_get_uri(request), kAppScheme);
  if (!path) {
    log::warn(kTarget, "refused an application page request for another host");
    return finish(request, text_answer(403, "Forbidden"));
  }
  auto job = std::make_unique<SchemeJob>();
  job->core = core;
  job->path = std::move(*path);
  respond_off_main_thread(request, std::move(job));
}

void on_file_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* core = static_cast<shell::ShellCore*>(user_data);
  // Only the application's own pages read local files.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (page == nullptr || !is_app_page_uri(page)) {
    log::warn(kTarget, "refused a local file request from a page that is not the application's own");
    return finish(request, file_answer(text_answer(403, "Forbidden")));
  }
  auto path = localhost_path(webkit_uri_scheme_request_get_uri(request), kFileScheme);
  if (!path) {
    log::warn(kTarget, "refused a local file request for another host");
    return finish(request, file_answer(text_answer(403, "Forbidden")));
  }
  auto job = std::make_unique<SchemeJob>();
  job->core = core;
  job->file = true;
  job->path = std::move(*path);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request); headers != nullptr) {
    if (const char* range = soup_message_headers_get_one(headers, "Range"); range != nullptr) job->range = range;
  }
  respond_off_main_thread(request, std::move(job));
}

}  // namespace

bool scheme_requests_pending() { return g_pending_requests.load() > 0; }

void register_shell_schemes(WebKitWebContext* context, shell::ShellCore& core) {
  const std::string app(kAppScheme);
  const std::string file(kFileScheme);
  webkit_web_context_register_uri_scheme(context, app.c_str(), on_app_request, &core, nullptr);
  webkit_web_context_register_uri_scheme(context, file.c_str(), on_file_request, &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& scheme : {app, file}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace quorvel::shell::desktop
