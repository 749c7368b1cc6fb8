/*
 * Answers the fake cloud's task API and lets a test steer it. A request passes through hooks in
 * order: control routes, the log, preflight, injected faults and scripted replies come first, then
 * the built-in routes, and CORS headers go on at the end. A submitted task takes its rule at
 * submission, counts its status reads against that rule, and gets one final record that later
 * reads repeat. Files made or uploaded are kept in memory and served under /files/. One mutex
 * guards the shared state, and it is released before media is made or an answer is delayed, so
 * other requests go on meanwhile.
 */
#include "fake_cloud/task_api.hpp"

#include <httplib.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "fake_cloud/lavfi_media.hpp"
#include "fake_cloud/task_content.hpp"

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kControlPrefix = "/__fake/";
// When the log is full the oldest entries are dropped, so a long run keeps its latest 5000
// requests and their `seq` numbers show where the list begins.
constexpr std::size_t kMaxLoggedRequests = 5000;
constexpr std::size_t kMaxScripted = 1000;  // rules, faults and scripted routes, each
constexpr std::size_t kMaxRepliesPerRoute = 100;
constexpr long kMaxTimes = 100000;
constexpr long kMaxReads = 100000;
constexpr long kMaxDelayMs = 60000;
// Submissions beyond this number get a 503 until a reset empties the task table, because ended
// tasks stay in it.
constexpr std::size_t kMaxTasks = 100000;
// 256u << 20 is 268435456 bytes, or 256 MiB; an upload of exactly that size still passes.
constexpr std::size_t kMaxUploadBytes = 256u << 20;
// Applies to a body that is not JSON, which is cut to this many bytes, and to a plain form value,
// which is left out of the log when it is longer.
constexpr std::size_t kMaxLoggedText = 4096;

// The headers a page may send to the task API, as a preflight answer names them.
constexpr const char* kAllowedHeaders = "Authorization, Content-Type, Accept, Quorvel-Client-Version, X-Region";

// Changes ASCII letters alone and ignores the locale, so UTF-8 bytes pass through unchanged.
std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// `substr` shortens its count to the text's length, so a text shorter than the prefix compares
// unequal and does not throw.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// JSON text of anything we hold; bytes that are not UTF-8 (a decoded message, a header) become
// U+FFFD instead of failing the answer.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The `code` inside the body is separate from the HTTP status: a reply can be HTTP 200 and still
// carry another code, so callers choose the two independently.
std::string envelope(const Json& data, int code = 200, const std::string& msg = "ok") {
  return dump(Json{{"code", code}, {"msg", msg}, {"data", data}});
}

void answer_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void answer_envelope(httplib::Response& res, int status, int code, const std::string& msg) {
  answer_json(res, status, dump(Json{{"code", code}, {"msg", msg}, {"data", nullptr}}));
}

// The digest comes out as lowercase hex, 32 characters for MD5, with the leading zero of each byte
// kept by the two-digit format.
std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Standard Base64 (padding optional); nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  // Collects six bits per character and gives out a byte whenever eight are ready. "TQ==" gives 19
  // and 16, so the buffer is 19 * 64 + 16 = 1232 with 12 bits; shifting right by 4 leaves 77, "M",
  // and the last 4 bits are dropped at the "=". Old bits shifted out at the top do no harm, since
  // fewer than eight are still waiting and the type is unsigned.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') break;
    else return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFFu));
    }
  }
  return out;
}

// A name safe as one path segment of a stored file.
std::string safe_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    // Replaces a byte instead of dropping it, so a character of several UTF-8 bytes becomes
    // several underscores. Leading dots go next, which turns ".." into an empty name that cannot
    // climb out of a folder: "../a b" becomes ".._a_b" and then "_a_b".
    out.push_back(plain ? c : '_');
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  // Keeps the end of a long name, not its start, so the extension survives.
  if (out.size() > 80) out = out.substr(out.size() - 80);
  return out;
}

// An uploaded file's name as it is stored: ASCII letters, digits, ".", "-" and "_" as they are,
// other ASCII as "_", UTF-8 kept (a Chinese name stays readable); at most its last 80 bytes, cut
// at a character boundary.
std::string safe_file_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay as they are; url_path
    // encodes them later, when the name becomes a key or an address.
    out.push_back(plain || byte >= 0x80 ? c : '_');
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  if (out.size() > 80) {
    // Bytes of the form 10xxxxxx continue a character, so the cut moves forward past them. With 82
    // bytes the cut starts at 2; if a three-byte character fills bytes 0 to 2, it moves to 3 and
    // 79 bytes remain.
    std::size_t cut = out.size() - 80;
    while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0u) == 0x80u) ++cut;
    out = out.substr(cut);
  }
  return out;
}

// A stored file's key and the path of its address: bytes beyond ASCII percent-encoded. Every
// other byte of a stored name is already safe in a URL, so this is the identity for them.
std::string url_path(std::string_view name) {
  // "图.png" becomes "%E5%9B%BE.png". A "%" is left alone, so encoding a name twice gives the same
  // text; the lookups rely on this, as they may receive a name either raw or already encoded.
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) out += fmt::format("%{:02X}", byte);
    else out.push_back(c);
  }
  return out;
}

// Cleans the segments one at a time and drops those that end up empty, so "/a//../b c" gives
// "a/b_c/". The result is either empty or ends in a slash, so a file name can be put straight
// after it.
std::string safe_prefix(std::string_view prefix) {
  std::string out;
  while (!prefix.empty()) {
    const auto slash = prefix.find('/');
    const std::string segment = safe_segment(prefix.substr(0, slash));
    prefix = slash == std::string_view::npos ? std::string_view() : prefix.substr(slash + 1);
    if (segment.empty()) continue;
    out += segment + "/";
  }
  return out;
}

// A missing key, a value of another type and an object that is no object at once all read as empty
// text, so callers treat a wrong type as if the field were absent.
std::string text_field(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent key gives the fallback, while a number outside the range is pulled to the nearest
// limit without an error. Anything else that is present, null included, throws and reaches the
// test as a 400. Fractions are cut toward zero, so 2.9 reads as 2.
long clamped(const Json& object, const char* key, long fallback, long low, long high) {
  if (!object.is_object() || !object.contains(key)) return fallback;
  const Json& value = object.at(key);
  if (!value.is_number()) throw std::invalid_argument(fmt::format("`{}` must be a number", key));
  return std::clamp(static_cast<long>(value.get<double>()), low, high);
}

// `text` with its %XX escapes decoded (an uploaded file's address names it that way).
std::string percent_decoded(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex, otherwise the "%" is copied as plain text. For "%E5" the
    // byte is 14 * 16 + 5 = 229, and `i` then skips the two digits.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Whether any text inside `value` (objects and lists searched through), as it is or with its
// %XX escapes decoded, contains `needle`.
bool any_text_contains(const Json& value, std::string_view needle) {
  // Iterating a JSON object yields its values, so key names are not searched. An empty needle
  // would match the first text found; take_rule checks for that before it calls.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text.find(needle) != std::string::npos ||
           (text.find('%') != std::string::npos && percent_decoded(text).find(needle) != std::string::npos);
  }
  if (value.is_object() || value.is_array())
    return std::any_of(value.begin(), value.end(), [&](const Json& item) { return any_text_contains(item, needle); });
  return false;
}

// Accepts the JSON value true and nothing else: 1 and "true" both read as false.
bool flag(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object.at(key).is_boolean() && object.at(key).get<bool>();
}

// Either one object or a list of them.
std::vector<Json> objects_of(const Json& body) {
  std::vector<Json> out;
  if (body.is_object()) out.push_back(body);
  if (body.is_array())
    for (const auto& item : body) {
      // One bad entry rejects the whole list. The callers parse everything before they store
      // anything, so a refused request leaves the earlier rules, faults and replies as they were.
      if (!item.is_object()) throw std::invalid_argument("every entry must be an object");
      out.push_back(item);
    }
  if (out.empty()) throw std::invalid_argument("expected an object or a list of objects");
  return out;
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') return starts_with(path, pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

bool method_matches(const std::string& pattern, const std::string& method) {
  return pattern.empty() || pattern == "*" || lower(pattern) == lower(method);
}

// The origins that may read the task API's answers: the browser bridge on loopback (any port)
// and the desktop window's own scheme.
bool allowed_origin(std::string_view origin) {
  if (origin == "quorvel-app://localhost") return true;
  for (std::string_view host : {"http://127.0.0.1", "http://localhost"}) {
    if (!starts_with(origin, host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() == 1 || rest.size() > 6) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// A task's end, as a rule (or the default for the task's type) decides it.
struct Rule {
  std::string task_code, type, text;  // empty: any
  std::string input;                  // a substring of any text of the inputs or files; empty: any
  long remaining = -1;                // tasks it may still decide; -1 for any number
  long reads = 1;                     // status reads that answer "RUNNING" before the end
  bool sync = false;
  bool never = false;  // answers "RUNNING" until the control ends it
  std::string status = "SUCCESS";
  // Optional, so an `errorMessage` given as empty text still puts the field into the record, while
  // an absent one leaves it out.
  std::optional<std::string> error_message;
  long progress = 50;
  Json result;  // null: the default for the type
  Json record;  // fields merged into the final record
  bool other_host = false;
};

// Reads both a new rule and the body that ends a task by control. Mistakes in the fields it checks
// are thrown here, so the test sees a 400 at once and not a task that fails later.
Rule parse_rule(const Json& json) {
  Rule rule;
  rule.task_code = text_field(json, "taskCode");
  rule.type = text_field(json, "type");
  rule.text = text_field(json, "text");
  rule.input = text_field(json, "input");
  // The value -1 for "no limit" lies outside the accepted range 1 to 100000, so a body cannot ask
  // for it by number; leaving `times` out is the way.
  rule.remaining = json.contains("times") ? clamped(json, "times", 1, 1, kMaxTimes) : -1;
  rule.reads = clamped(json, "reads", 1, 0, kMaxReads);
  rule.sync = flag(json, "sync");
  rule.never = flag(json, "never") || flag(json, "hold");
  if (auto status = text_field(json, "status"); !status.empty()) rule.status = status;
  if (json.contains("errorMessage")) rule.error_message = text_field(json, "errorMessage");
  rule.progress = clamped(json, "progress", 50, 0, 100);
  if (json.contains("result")) {
    rule.result = json.at("result");
    if (!rule.result.is_object()) throw std::invalid_argument("`result` must be an object");
    if (rule.result.contains("textFile") && !rule.result.at("textFile").is_string())
      throw std::invalid_argument("`textFile` must be a text");
    if (rule.result.contains("lastFrame") && !rule.result.at("lastFrame").is_boolean())
      throw std::invalid_argument("`lastFrame` must be true or false");
  }
  if (json.contains("record")) {
    rule.record = json.at("record");
    if (!rule.record.is_object()) throw std::invalid_argument("`record` must be an object");
  }
  rule.other_host = flag(json, "otherHost");
  return rule;
}

// An injected failure for requests matching method and path. Any delay comes first, then `status`
// wins over `malformed`; a fault with neither of them just slows the request down.
struct Fault {
  std::string method, path;
  std::optional<int> status;
  long delay_ms = 0;
  std::string malformed;  // "not_json", "data_null", "no_task_no", "no_url", "empty"
  std::string msg;
  long remaining = 1;
};

// A rule's or the end control's `result`: one of the forms the final record is made from.
void check_result_form(const Json& result) {
  if (!result.is_object()) throw std::invalid_argument("`result` must be an object");
  // The forms are tested in the order fill_result uses them, so a result that passes here has a
  // branch there.
  if (result.contains("text") || result.contains("json") || result.contains("jsonFile")) return;
  if (result.contains("textFile")) {
    if (!result.at("textFile").is_string()) throw std::invalid_argument("`textFile` must be a text");
    return;
  }
  const std::string kind = text_field(result, "media");
  if (kind == "image" || kind == "video" || kind == "audio") return;
  throw std::invalid_argument(
      "`result` needs `text`, `json`, `jsonFile`, `textFile` or `media` (image, video or audio)");
}

Fault parse_fault(const Json& json) {
  Fault fault;
  fault.method = text_field(json, "method");
  fault.path = text_field(json, "path");
  if (fault.path.empty()) throw std::invalid_argument("a fault needs a `path`");
  // The optional stays empty without a `status` key, which is how apply_fault tells a delay or a
  // malformed reply from an error status.
  if (json.contains("status")) fault.status = static_cast<int>(clamped(json, "status", 500, 100, 599));
  fault.delay_ms = clamped(json, "delayMs", 0, 0, kMaxDelayMs);
  fault.malformed = text_field(json, "malformed");
  static const std::vector<std::string> kinds = {"", "not_json", "data_null", "no_task_no", "no_url", "empty"};
  if (std::find(kinds.begin(), kinds.end(), fault.malformed) == kinds.end())
    throw std::invalid_argument("unknown `malformed`: " + fault.malformed);
  // Refuses a fault that would have no effect, which would otherwise use up its count unseen.
  if (!fault.status && fault.delay_ms == 0 && fault.malformed.empty())
    throw std::invalid_argument("a fault needs `status`, `delayMs` or `malformed`");
  fault.msg = text_field(json, "msg");
  fault.remaining = clamped(json, "times", 1, 1, kMaxTimes);
  return fault;
}

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  long delay_ms = 0;
};

// A canned answer for one exact path; unlike the path of a fault, a trailing star has no special
// meaning here. The query needs to be a subset of the request's, so extra parameters do not stop a
// match.
struct ScriptedRoute {
  std::string method, path;
  std::map<std::string, std::string> query;
  std::deque<Reply> replies;  // used in order; the last one repeats
};

ScriptedRoute parse_route(const Json& json) {
  ScriptedRoute route;
  route.method = text_field(json, "method");
  route.path = text_field(json, "path");
  if (route.path.empty()) throw std::invalid_argument("a reply needs a `path`");
  if (json.contains("query")) {
    if (!json.at("query").is_object()) throw std::invalid_argument("`query` must be an object");
    // A value that is not text is compared by its JSON form, so {"page": 2} matches "?page=2".
    for (const auto& [key, value] : json.at("query").items())
      route.query[key] = value.is_string() ? value.get<std::string>() : dump(value);
  }
  if (!json.contains("replies") || !json.at("replies").is_array() || json.at("replies").empty() ||
      json.at("replies").size() > kMaxRepliesPerRoute)
    throw std::invalid_argument("`replies` must be a list of 1 to 100 replies");
  for (const auto& item : json.at("replies")) {
    if (!item.is_object()) throw std::invalid_argument("every reply must be an object");
    Reply reply;
    reply.status = static_cast<int>(clamped(item, "status", 200, 100, 599));
    reply.delay_ms = clamped(item, "delayMs", 0, 0, kMaxDelayMs);
    // `data` is wrapped in the usual envelope, while `body` is sent as given, so a test can also
    // send text that is not JSON. With both present `data` wins, and with neither the body is
    // empty.
    if (item.contains("data")) reply.body = envelope(item.at("data"));
    else if (item.contains("body"))
      reply.body = item.at("body").is_string() ? item.at("body").get<std::string>() : dump(item.at("body"));
    if (auto type = text_field(item, "contentType"); !type.empty()) reply.content_type = type;
    route.replies.push_back(std::move(reply));
  }
  return route;
}

struct StoredFile {
  // Shared and constant, so serve_file can copy the entry under the lock cheaply and send the
  // bytes after releasing it, even if a reset empties the table meanwhile.
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
};

struct Task {
  std::string task_no;
  long id = 0;
  std::string task_code, project_code, type;
  Json input_params, files;
  std::string message;  // the decoded userMessage
  // A copy taken at submission: rules added later, or a rule that has since been used up, do not
  // change this task.
  Rule rule;
  long status_reads = 0;
  double submitted_at_ms = 0;
  std::optional<double> last_read_at_ms;
  // Set once and then repeated to later readers; its presence is what marks the task as ended.
  std::optional<Json> final_record;
  bool ended_by_control = false;
};

}  // namespace

// State shared by the hooks, which may run for several requests at once. The mutex is not
// recursive, so a method that locks it, such as store or final_record, must not be called while it
// is held; take_rule and task_summary are the opposite and need the caller to hold it.
struct TaskApi::Impl {
  FakeCloud* cloud;
  LavfiMedia media;
  Clock::time_point started = Clock::now();
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::deque<Json> log;                         // guarded by mutex
  long request_seq = 0;                         // guarded by mutex
  std::deque<Rule> rules;                       // guarded by mutex
  std::vector<Fault> faults;                    // guarded by mutex
  std::vector<ScriptedRoute> routes;            // guarded by mutex
  std::map<std::string, Task> tasks;            // guarded by mutex
  // The sequence counters keep going through a reset, so a task number from before it cannot come
  // to mean a new task.
  long task_seq = 0;                            // guarded by mutex
  std::map<std::string, StoredFile> files;      // guarded by mutex; by name under /files/
  std::map<std::string, std::string> file_ids;  // guarded by mutex; id -> file name
  long upload_seq = 0;                          // guarded by mutex
  long error_log_seq = 0;                       // guarded by mutex

  Impl(FakeCloud& c, TaskApiOptions options) : cloud(&c), media(std::move(options.ffmpeg)) {}

  double now_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }

  void pause(long ms) {
    // Sleeps in steps of 10 ms and checks `stopping` between them, so a delay of up to a minute
    // does not hold up the destructor. Call it without the lock, or the other requests would wait
    // as well.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string base_url(bool other_host) const {
    const std::string own = cloud->base_url();
    if (!other_host) return own;
    return cloud->base_url_for_host(own.find("127.0.0.1") != std::string::npos ? "localhost" : "127.0.0.1");
  }

  // ---- the request log ----

  void log_request(const httplib::Request& req) {
    // The entry is built outside the lock, hashing of uploaded parts included. The 0 is replaced
    // when the entry is appended, so the numbers follow the order of the log.
    Json entry{{"seq", 0}, {"atMs", now_ms()}, {"method", req.method}, {"path", req.path}, {"target", req.target}};
    Json query = Json::object();
    // The request may repeat a parameter, but a JSON object holds one value per key, so the last
    // one visited stays. The headers below work the same way.
    for (const auto& [key, value] : req.params) query[key] = value;
    entry["query"] = std::move(query);
    Json headers = Json::object();
    for (const auto& [name, value] : req.headers) {
      // The HTTP library adds these entries to the headers itself; the client did not send them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      headers[lower(name)] = value;
    }
    entry["headers"] = std::move(headers);
    entry["bodySize"] = req.body.size();
    if (!req.body.empty()) {
      Json json = Json::parse(req.body, nullptr, false);
      if (!json.is_discarded()) {
        if (json.is_object() && json.contains("inputParams")) {
          const std::string message = text_field(json.at("inputParams"), "userMessage");
          // Stores the decoded text beside the untouched JSON, so a test can read the message
          // without decoding it. The emptiness check is needed because empty text decodes
          // successfully to empty text.
          if (auto decoded = base64_decode(message); !message.empty() && decoded) entry["userMessage"] = *decoded;
        }
        entry["json"] = std::move(json);
      } else {
        entry["bodyText"] = req.body.substr(0, kMaxLoggedText);
      }
    }
    if (!req.files.empty()) {
      Json parts = Json::array();
      for (const auto& [name, part] : req.files) {
        Json item{{"name", name},
                  {"fileName", part.filename},
                  {"contentType", part.content_type},
                  {"size", part.content.size()},
                  {"md5", md5_hex(part.content)}};
        // A part without a file name is an ordinary form field, so its value is logged as text;
        // for a file, the size and the MD5 stand in for the content.
        if (part.filename.empty() && part.content.size() <= kMaxLoggedText) item["value"] = part.content;
        parts.push_back(std::move(item));
      }
      entry["parts"] = std::move(parts);
    }
    std::scoped_lock lock(mutex);
    entry["seq"] = ++request_seq;
    log.push_back(std::move(entry));
    while (log.size() > kMaxLoggedRequests) log.pop_front();
  }

  // ---- before the scripted replies: control, preflight, faults, scripted routes ----

  bool before(const httplib::Request& req, httplib::Response& res) {
    // Control routes come before everything else, so they stay out of the log and a fault on "*"
    // cannot lock the test out of its own controls.
    if (starts_with(req.path, kControlPrefix)) {
      control(req, res);
      return true;
    }
    // Logged before faults and scripted replies are tried, so a request that is made to fail still
    // shows up in the log.
    log_request(req);
    // The preflight is answered before the faults, so it does not use up a fault meant for the
    // request that follows it.
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, POST");
      res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
      res.set_header("Access-Control-Max-Age", "600");
      return true;
    }
    if (apply_fault(req, res)) return true;
    return scripted_reply(req, res);
  }

  bool apply_fault(const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault;
    {
      // The fault is chosen, copied and counted down under the lock, and the wait comes after it.
      // Two requests arriving together therefore cannot both use the last count, and a slow one
      // does not block the others.
      std::scoped_lock lock(mutex);
      for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!method_matches(it->method, req.method) || !path_matches(it->path, req.path)) continue;
        fault = *it;
        // With `times` 2 the count goes to 1 and the fault stays, then to 0 and it is removed. The
        // erase invalidates the iterator, so the loop has to end right after it.
        if (--it->remaining <= 0) faults.erase(it);
        break;
      }
    }
    if (!fault) return false;
    if (fault->delay_ms > 0) pause(fault->delay_ms);
    if (fault->status) {
      const std::string msg = !fault->msg.empty()     ? fault->msg
                              : *fault->status == 401 ? "expired token"
                                                      : fmt::format("fake cloud fault {}", *fault->status);
      answer_envelope(res, *fault->status, *fault->status, msg);
      return true;
    }
    if (fault->malformed == "not_json") {
      res.status = 200;
      res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
    } else if (fault->malformed == "data_null") {
      answer_json(res, 200, envelope(nullptr));
    } else if (fault->malformed == "no_task_no") {
      answer_json(res, 200, envelope(Json{{"status", "PENDING"}, {"executionMode", "ASYNC"}}));
    } else if (fault->malformed == "no_url") {
      answer_json(res, 200, envelope(Json{{"fileName", "file"}}));
    } else if (fault->malformed == "empty") {
      answer_json(res, 200, "");
    } else {
      // Returning false sends the request on to the scripted replies and the real routes, so a
      // delay can be combined with either.
      return false;  // a delay only: the request goes on as usual
    }
    return true;
  }

  bool scripted_reply(const httplib::Request& req, httplib::Response& res) {
    std::optional<Reply> reply;
    {
      std::scoped_lock lock(mutex);
      // Searched from the back, so the reply scripted last wins and a test can override an earlier
      // one without a reset.
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (!method_matches(it->method, req.method) || it->path != req.path) continue;
        const bool query_ok = std::all_of(it->query.begin(), it->query.end(), [&](const auto& kv) {
          return req.has_param(kv.first.c_str()) && req.get_param_value(kv.first.c_str()) == kv.second;
        });
        if (!query_ok) continue;
        reply = it->replies.front();
        // The last reply is not removed, which keeps the queue from running empty: with A, B and C
        // scripted, the requests get A, B, C, C and so on.
        if (it->replies.size() > 1) it->replies.pop_front();
        break;
      }
    }
    if (!reply) return false;
    if (reply->delay_ms > 0) pause(reply->delay_ms);
    res.status = reply->status;
    res.set_content(reply->body, reply->content_type);
    return true;
  }

  // ---- CORS on every answer but the control routes' ----

  void after(const httplib::Request& req, httplib::Response& res) const {
    // Without the CORS header a browser will not let a page from another origin read the control
    // routes' answers.
    if (starts_with(req.path, kControlPrefix)) return;
    // Set even when the origin is refused, because the answer depends on that header and a cache
    // must not reuse it for another origin.
    res.set_header("Vary", "Origin");
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && allowed_origin(origin)) res.set_header("Access-Control-Allow-Origin", origin);
  }

  // ---- the task API ----

  bool fallback(const httplib::Request& req, httplib::Response& res) {
    // Whatever a route throws, such as a failure to make media, becomes a 500 in the usual
    // envelope with the reason in `msg`.
    try {
      return route(req, res);
    } catch (const std::exception& e) {
      answer_envelope(res, 500, 500, std::string("fake cloud: ") + e.what());
      return true;
    }
  }

  bool route(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    // The routes from here to the token check need no sign-in; those under /member/task/ do. The
    // number passed to `substr` on each route is the length of its prefix, 7 for "/files/", and
    // must change with it.
    if (get && starts_with(path, "/files/")) return serve_file(path.substr(7), res);
    if (get && path == "/client/config-items") return config_items(req, res);
    if (get && path == "/client/text-contents") return text_contents(req, res);
    if (get && path == "/member/voice/list") return member_voices(res);
    if (get && starts_with(path, "/client/config/")) {
      const std::string key = path.substr(15);
      // A missing configuration key is reported by the code 404 inside an HTTP 200 answer, not by
      // the HTTP status.
      answer_json(res, 200, dump(Json{{"code", 404}, {"msg", "配置不存在: " + key}, {"data", nullptr}}));
      return true;
    }
    // False means the path is not handled here, which leaves it to the caller.
    if (!starts_with(path, "/member/task/")) return false;
    if (!authorized(req)) {
      answer_envelope(res, 401, 401, "token missing or not issued by this service");
      return true;
    }
    if (post && path == "/member/task/submit") return submit(req, res);
    if (get && starts_with(path, "/member/task/status/")) return status(path.substr(20), res);
    if (post && path == "/member/task/upload") return upload(req, res);
    if (post && path == "/member/task/errorLog") return error_log(req, res);
    if (get && starts_with(path, "/member/task/download/")) return download(path.substr(22), res);
    return false;
  }

  bool authorized(const httplib::Request& req) const {
    const std::string token = cloud->account_token();
    // The empty check matters: without it, a header of just "Bearer " would pass while no token is
    // issued.
    return !token.empty() && req.get_header_value("Authorization") == "Bearer " + token;
  }

  // The first matching rule decides, and add_rules puts the newest in front. Conditions left empty
  // match everything and the others must all hold. The caller must hold the mutex, since a match
  // can change or remove the rule.
  std::optional<Rule> take_rule(const Task& task) {
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (!it->task_code.empty() && it->task_code != task.task_code) continue;
      if (!it->type.empty() && it->type != task.type) continue;
      if (!it->text.empty() && task.message.find(it->text) == std::string::npos &&
          text_field(task.input_params, "prompt").find(it->text) == std::string::npos)
        continue;
      if (!it->input.empty() && task.message.find(it->input) == std::string::npos &&
          !any_text_contains(task.input_params, it->input) && !any_text_contains(task.files, it->input))
        continue;
      // Copied before the count goes down, because the erase destroys the original. A count of -1
      // fails the `> 0` test, so such a rule stays until a reset.
      Rule rule = *it;
      if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
      return rule;
    }
    return std::nullopt;
  }

  Json base_record(const Task& task) const {
    return Json{{"taskNo", task.task_no},
                {"id", task.id},
                {"taskCode", task.task_code},
                {"taskName", task.task_code},
                {"projectCode", task.project_code},
                {"memberId", 1001},
                {"executionMode", task.rule.sync ? "SYNC" : "ASYNC"}};
  }

  bool submit(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      answer_envelope(res, 400, 400, "请求体不是 JSON 对象");
      return true;
    }
    Task task;
    task.task_code = text_field(body, "taskCode");
    task.project_code = text_field(body, "projectCode");
    task.input_params =
        body.contains("inputParams") && body.at("inputParams").is_object() ? body.at("inputParams") : Json::object();
    task.files = body.contains("files") ? body.at("files") : Json(nullptr);
    task.type = text_field(task.input_params, "type");
    // A message that is absent or is not Base64 counts as empty; the submission is still accepted.
    task.message = base64_decode(text_field(task.input_params, "userMessage")).value_or("");
    task.submitted_at_ms = now_ms();
    {
      std::scoped_lock lock(mutex);
      if (tasks.size() >= kMaxTasks) {
        answer_envelope(res, 503, 503, "too many tasks");
        return true;
      }
      // Number, rule and table entry are settled under one lock, so concurrent submissions get
      // distinct numbers and cannot share a rule's last use. The first task is "T00000001".
      task.id = ++task_seq;
      task.task_no = fmt::format("T{:08d}", task.id);
      task.rule = take_rule(task).value_or(Rule{});
      tasks.emplace(task.task_no, task);
    }
    Json record = base_record(task);
    if (task.rule.sync) {
      // A synchronous task is finished inside the submission, so this answer waits for its media
      // and already carries the result.
      record = final_record(task.task_no);
    } else {
      record["status"] = "PENDING";
      record["progress"] = 0;
    }
    answer_json(res, 200, envelope(record));
    return true;
  }

  bool status(const std::string& task_no, httplib::Response& res) {
    Json running;
    {
      std::scoped_lock lock(mutex);
      auto it = tasks.find(task_no);
      if (it == tasks.end()) {
        answer_envelope(res, 404, 404, "任务不存在: " + task_no);
        return true;
      }
      Task& task = it->second;
      ++task.status_reads;
      task.last_read_at_ms = now_ms();
      const bool ended = task.final_record.has_value();
      // The read being answered is already counted. With the default `reads` of 1, the first read
      // has 1 <= 1 and answers RUNNING, and the second has 2 <= 1 and gets the end; with `reads` 0
      // the first read gets it. A held task keeps answering RUNNING whatever the count.
      if (!ended && (task.rule.never || (!task.rule.sync && task.status_reads <= task.rule.reads))) {
        running = base_record(task);
        running["status"] = "RUNNING";
        running["progress"] = task.rule.progress;
      }
    }
    // A null `running` means the task is at its end. The call has to wait until the block above
    // has released the lock, because final_record takes it again.
    answer_json(res, 200, envelope(running.is_null() ? final_record(task_no) : running));
    return true;
  }

  // The task's end, made once (media outside the lock: FFmpeg may take a moment).
  Json final_record(const std::string& task_no) {
    Task task;
    {
      std::scoped_lock lock(mutex);
      // `at` throws if a reset has removed the task meanwhile, and fallback turns that into a 500.
      const Task& held = tasks.at(task_no);
      if (held.final_record) return *held.final_record;
      task = held;
    }
    Json record = base_record(task);
    record["status"] = task.rule.status;
    record["progress"] = 100;
    if (task.rule.error_message) record["errorMessage"] = *task.rule.error_message;
    try {
      fill_result(task, record);
    } catch (const std::exception& e) {
      // A result that cannot be made ends the task as FAILED with the reason in its message, so
      // the client sees a failed task and not a failed status request.
      record["status"] = "FAILED";
      record["errorMessage"] = std::string("fake cloud: ") + e.what();
    }
    if (task.rule.record.is_object())
      for (const auto& [key, value] : task.rule.record.items()) record[key] = value;
    std::scoped_lock lock(mutex);
    Task& held = tasks.at(task_no);
    // Two readers may both have made a record while the lock was free. The first one stored is
    // kept and both return it, so the answers agree.
    if (!held.final_record) held.final_record = record;
    return *held.final_record;
  }

  std::string store(const std::string& name, std::shared_ptr<const std::string> bytes, std::string content_type,
                    bool other_host) {
    std::scoped_lock lock(mutex);
    // The table key and the address use the same encoding, so the address handed out leads back to
    // this entry. Storing under an existing name replaces that file.
    files[url_path(name)] = StoredFile{std::move(bytes), std::move(content_type)};
    return base_url(other_host) + "/files/" + url_path(name);
  }

  std::string store_media(const MediaBytes& made, bool other_host) {
    return store("media/" + made.name, made.bytes, made.content_type, other_host);
  }

  // Looks for the name first, so the same file keeps its id. Counting from the size is enough for
  // new ids, since entries are not removed one by one; after a reset they start again at
  // "F000001".
  std::string file_id_for(const std::string& name) {
    std::scoped_lock lock(mutex);
    for (const auto& [id, stored] : file_ids)
      if (stored == name) return id;
    const std::string id = fmt::format("F{:06d}", file_ids.size() + 1);
    file_ids[id] = name;
    return id;
  }

  void fill_result(const Task& task, Json& record) {
    const Rule& rule = task.rule;
    const Json& result = rule.result;
    const bool success = task_content::successful_status(rule.status);
    // Without a scripted result the type's default is made, but just for a successful status; a
    // failed task gets no result fields here.
    if (result.is_null()) {
      if (success) default_result(task, record);
      return;
    }
    if (result.contains("text")) {
      record["resultData"] = result.at("text");
    } else if (result.contains("json")) {
      record["resultData"] = with_media(result.at("json"), task);
    } else if (result.contains("jsonFile")) {
      const std::string text = dump(with_media(result.at("jsonFile"), task));
      record["resultUrl"] = store(fmt::format("results/{}/result.json", task.task_no),
                                  std::make_shared<const std::string>(text), "application/json", rule.other_host);
    } else if (result.contains("textFile")) {
      // Any bytes behind the address, so a reader of a JSON result meets one it cannot parse.
      record["resultUrl"] = store(fmt::format("results/{}/result.txt", task.task_no),
                                  std::make_shared<const std::string>(result.at("textFile").get<std::string>()),
                                  "text/plain; charset=utf-8", rule.other_host);
    } else if (result.contains("media")) {
      Json inputs = task.input_params;
      // The fields of `result` override the task's inputs before the size is worked out, so a rule
      // can ask for other dimensions or a length than the client sent.
      for (const auto& [key, value] : result.items()) inputs[key] = value;
      // `"lastFrame": false` leaves the clip's last frame out of the result.
      const bool last_frame = !(result.contains("lastFrame") && result.at("lastFrame") == false);
      media_result(text_field(result, "media"), inputs, rule.other_host, record, last_frame);
    } else {
      throw std::invalid_argument("a rule's `result` needs `text`, `json`, `jsonFile`, `textFile` or `media`");
    }
  }

  // A JSON result with every `{"$media": {"media": "image"|"video"|"audio", …}}` in it replaced by
  // the address of that medium, made as a rule's `media` result is (its fields over the task's
  // inputs; `"format": "jpeg"` makes a picture a JPEG). A video stands for its clip.
  Json with_media(const Json& value, const Task& task) {
    // The marker must be the object's sole key; with a second key beside it, the object is treated
    // as ordinary data and searched further.
    if (value.is_object() && value.size() == 1 && value.contains("$media")) {
      const Json& spec = value.at("$media");
      if (!spec.is_object()) throw std::invalid_argument("`$media` must be an object");
      Json inputs = task.input_params;
      for (const auto& [key, field] : spec.items()) inputs[key] = field;
      const std::string kind = text_field(spec, "media");
      // JPEG has its own path because media_result makes pictures through a different call. The
      // size is worked out from the same merged inputs.
      if (kind == "image" && text_field(spec, "format") == "jpeg") {
        const auto size = task_content::media_size(kind, inputs);
        auto photo = media.jpeg(size.width, size.height);
        if (!photo) throw std::runtime_error(photo.error());
        return store_media(*photo, task.rule.other_host);
      }
      Json made;
      // Just the address is used here, so no last frame is stored for a video.
      media_result(kind, inputs, task.rule.other_host, made, false);
      return made.at("resultUrl");
    }
    if (!value.is_object() && !value.is_array()) return value;
    Json out = value;
    // Works on a copy and replaces the children from the top down, so {"a": [{"$media": {...}}]}
    // becomes {"a": ["<address>"]} with its layout kept.
    for (auto& item : out) item = with_media(item, task);
    return out;
  }

  void media_result(const std::string& kind, const Json& inputs, bool other_host, Json& record,
                    bool last_frame = true) {
    const auto size = task_content::media_size(kind, inputs);
    if (kind == "image") {
      auto picture = media.picture(size.width, size.height);
      if (!picture) throw std::runtime_error(picture.error());
      const std::string url = store_media(*picture, other_host);
      record["resultData"] = Json{{"imageUrl", url}, {"url", url}};
      record["resultUrl"] = url;
    } else if (kind == "video") {
      auto clip = media.clip(size.width, size.height, size.seconds, size.fps);
      if (!clip) throw std::runtime_error(clip.error());
      const std::string url = store_media(clip->video, other_host);
      record["resultData"] = Json{{"videoUrl", url}};
      if (last_frame) record["resultData"]["lastFrameUrl"] = store_media(clip->last_frame, other_host);
      record["resultUrl"] = url;
    } else if (kind == "audio") {
      auto speech = media.speech_millis(size.millis);
      if (!speech) throw std::runtime_error(speech.error());
      const std::string url = store_media(*speech, other_host);
      // The reported length is limited to between 100 ms and the maximum clip length, then given
      // in seconds: 3200 becomes 3.2, and 50 becomes 100 and so 0.1.
      const int millis = std::clamp(size.millis, 100, kMaxClipSeconds * 1000);
      record["resultData"] =
          Json{{"audioUrl", url}, {"url", url}, {"result", url}, {"audioInfo", Json{{"duration", millis / 1000.0}}}};
      record["resultUrl"] = url;
    } else {
      throw std::invalid_argument("unknown media kind: " + kind);
    }
  }

  // A recognition task transcribes the first of its `audioUrls`, which must be a file this
  // service holds (an upload): the transcript is stored as a JSON file, its address both in
  // `resultData.resultUrl` and as the task's `resultUrl`.
  void transcription_result(const Task& task, Json& record) {
    const Json& urls = task.input_params.contains("audioUrls") ? task.input_params.at("audioUrls") : Json(nullptr);
    if (!urls.is_array() || urls.empty() || !urls.at(0).is_string())
      throw std::invalid_argument("`audioUrls` must be a list of addresses");
    const std::string audio = urls.at(0).get<std::string>();
    // An address outside this service's files throws, which final_record turns into a FAILED task.
    if (!stored_name(audio)) throw std::invalid_argument("no such audio: " + audio);
    const std::string text = dump(task_content::transcript(task.task_code, audio));
    const std::string url = store(fmt::format("results/{}/transcription.json", task.task_no),
                                  std::make_shared<const std::string>(text), "application/json", task.rule.other_host);
    record["resultData"] = Json{{"resultUrl", url}};
    record["resultUrl"] = url;
  }

  // The stored file behind an address of this service (on either loopback name), if any.
  std::optional<std::string> stored_name(const std::string& url) {
    for (bool other : {false, true}) {
      const std::string prefix = base_url(other) + "/files/";
      if (!starts_with(url, prefix)) continue;
      // An address may hold the name percent-encoded or as raw UTF-8. Encoding it again brings
      // both to the form used as the key, since existing escapes are left alone.
      std::string name = url_path(url.substr(prefix.size()));
      std::scoped_lock lock(mutex);
      if (files.contains(name)) return name;
    }
    return std::nullopt;
  }

  void default_result(const Task& task, Json& record) {
    using namespace task_content;
    const std::string& type = task.type;
    const bool other = task.rule.other_host;
    // Tested on the task code before the type is looked at, so a recognition task is transcribed
    // whatever its `type` says.
    if (transcription_code(task.task_code)) return transcription_result(task, record);
    switch (default_kind(type)) {
      case DefaultKind::Chat:
        record["resultData"] = chat_reply(task.task_code, task.message);
        return;
      case DefaultKind::Image:
        return media_result("image", task.input_params, other, record);
      case DefaultKind::Video:
        return media_result("video", task.input_params, other, record);
      case DefaultKind::Speech: {
        // One voice line: 3.2 s unless the task asks for a length.
        Json inputs = task.input_params;
        if (type == "tts_single_voice" && !inputs.contains("durationSeconds")) inputs["durationSeconds"] = 3.2;
        return media_result("audio", inputs, other, record);
      }
      case DefaultKind::SpeechFileId: {
        auto speech = media.speech(media_size("audio", task.input_params).seconds);
        if (!speech) throw std::runtime_error(speech.error());
        store_media(*speech, other);
        // The result is an id and not an address; the client fetches the audio through
        // /member/task/download/, which needs the token.
        record["resultData"] = Json{{"result", file_id_for("media/" + speech->name)}};
        return;
      }
      case DefaultKind::VoiceList: {
        auto speech = media.speech(1);
        if (!speech) throw std::runtime_error(speech.error());
        // The list is put in as JSON text inside a string, so the reader has to parse `result` a
        // second time.
        record["resultData"] = Json{{"result", dump(voice_list(store_media(*speech, other)))}};
        return;
      }
      case DefaultKind::HealthCheck:
        record["resultData"] = Json{{"result", true}};
        return;
      case DefaultKind::Face: {
        record["resultData"] = one_face(task.task_no);
        // Other face types stop here with the plain face data; face detection goes on to add the
        // cropped picture and the count.
        if (type != "face_detect") return;
        // The faces found in the frame, each a cropped JPEG, without a face session.
        auto photo = media.jpeg(96, 96);
        if (!photo) throw std::runtime_error(photo.error());
        record["resultData"]["detail"] = Json::array({Json{{"imageUrl", store_media(*photo, other)},
                                                           {"confidence", 0.98},
                                                           {"box", record["resultData"]["faces"][0]["box"]}}});
        record["resultData"]["totalCount"] = 1;
        return;
      }
      case DefaultKind::AssetGroup:
        record["resultData"] = asset_group(task.input_params);
        return;
      case DefaultKind::Asset:
        // The digest is taken from the address and not from the file's content, so registering the
        // same address again yields the same digest.
        record["resultData"] = asset(task.input_params, md5_hex(text_field(task.input_params, "url")));
        return;
      case DefaultKind::Empty:
        record["resultData"] = Json::object();
        return;
    }
  }

  bool serve_file(const std::string& name, httplib::Response& res) {
    std::optional<StoredFile> file;
    {
      std::scoped_lock lock(mutex);
      // Encodes the name before the lookup, so a path with raw UTF-8 and one with percent escapes
      // find the same file.
      if (auto it = files.find(url_path(name)); it != files.end()) file = it->second;
    }
    if (!file) {
      answer_envelope(res, 404, 404, "文件不存在");
      return true;
    }
    res.status = 200;
    res.set_content(*file->bytes, file->content_type.c_str());
    return true;
  }

  bool download(const std::string& id, httplib::Response& res) {
    std::string name;
    {
      std::scoped_lock lock(mutex);
      if (auto it = file_ids.find(id); it != file_ids.end()) name = it->second;
    }
    // An unknown id leaves the name empty; names in the table start with a folder, so empty cannot
    // be a real one.
    if (name.empty()) {
      answer_envelope(res, 404, 404, "文件不存在: " + id);
      return true;
    }
    return serve_file(name, res);
  }

  bool upload(const httplib::Request& req, httplib::Response& res) {
    const httplib::MultipartFormData* part = nullptr;
    for (const auto& [name, candidate] : req.files) {
      if (candidate.filename.empty()) continue;
      // Parts without a file name are skipped as form fields. The first file found is taken, and a
      // part named "file" replaces it even if it comes later.
      if (part == nullptr || name == "file") part = &candidate;
    }
    if (part == nullptr) {
      answer_envelope(res, 400, 400, "缺少上传文件");
      return true;
    }
    if (part->content.size() > kMaxUploadBytes) {
      answer_envelope(res, 413, 413, "文件过大");
      return true;
    }
    std::string file_name = safe_file_name(part->filename);
    if (file_name.empty()) file_name = "file";
    long seq = 0;
    {
      std::scoped_lock lock(mutex);
      seq = ++upload_seq;
    }
    // The sequence number keeps two uploads of the same name apart. With path "a/b", number 3 and
    // "x.png" the file is stored as "uploads/a/b/3-x.png". The answer's `fileName` is the cleaned
    // name without the number.
    const std::string name = fmt::format("uploads/{}{}-{}", safe_prefix(req.get_param_value("path")), seq, file_name);
    const std::string url = store(name, std::make_shared<const std::string>(part->content),
                                  part->content_type.empty() ? "application/octet-stream" : part->content_type, false);
    answer_json(
        res, 200,
        envelope(Json{
            {"url", url}, {"fileName", file_name}, {"size", part->content.size()}, {"md5", md5_hex(part->content)}}));
    return true;
  }

  bool error_log(const httplib::Request& req, httplib::Response& res) {
    // The library lists plain form fields and files together, so has_file finds `detail` whichever
    // way it was sent. The report is answered with a new id and its content is not kept here; the
    // request log has its parts.
    if (!req.has_file("detail") || !req.has_file("file") || req.get_file_value("file").content.empty()) {
      answer_envelope(res, 400, 400, "detail 和 file 都不能为空");
      return true;
    }
    long id = 0;
    {
      std::scoped_lock lock(mutex);
      id = ++error_log_seq;
    }
    answer_json(res, 200, envelope(Json{{"id", id}}));
    return true;
  }

  // The member's voice library; the same voices for every language. Every preview is one short
  // WAV this service holds, so a page can play it.
  bool member_voices(httplib::Response& res) {
    auto speech = media.speech(1);
    if (!speech) throw std::runtime_error(speech.error());
    answer_json(res, 200, envelope(task_content::member_voices(store_media(*speech, false))));
    return true;
  }

  bool config_items(const httplib::Request& req, httplib::Response& res) {
    const std::string region = req.get_param_value("region");
    const std::string language = req.get_param_value("language");
    const std::string group = req.get_param_value("group");
    // Checked in this order, and the first empty one is named in the 400. The array points at the
    // strings above instead of copying them.
    const std::pair<const char*, const std::string*> required[] = {
        {"region", &region}, {"language", &language}, {"group", &group}};
    for (const auto& [name, value] : required) {
      if (value->empty()) {
        answer_envelope(res, 400, 400, std::string(name) + " 不能为空");
        return true;
      }
    }
    answer_json(res, 200, envelope(task_content::config_items(region, language, group)));
    return true;
  }

  bool text_contents(const httplib::Request& req, httplib::Response& res) {
    const std::string region = req.get_param_value("region");
    const std::string language = req.get_param_value("language");
    const std::string keys = req.get_param_value("keys");
    if (region.empty() || language.empty() || keys.empty()) {
      answer_envelope(res, 400, 400, "region、language 和 keys 都不能为空");
      return true;
    }
    answer_json(res, 200, envelope(task_content::text_contents(region, language, keys)));
    return true;
  }

  // ---- control ----

  void control(const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.path.substr(kControlPrefix.size());
    try {
      // An empty body becomes null, so a reset or the end of a task can be posted without one.
      // Parsing here does not throw; broken JSON comes back as discarded and is refused on the
      // next line.
      Json body = req.body.empty() ? Json(nullptr) : Json::parse(req.body, nullptr, false);
      if (body.is_discarded()) throw std::invalid_argument("the body is not JSON");
      const bool post = req.method == "POST";
      const bool get = req.method == "GET";
      if (post && route == "reset") return control_answer(res, reset());
      if (post && route == "rules") return control_answer(res, add_rules(body));
      if (post && route == "faults") return control_answer(res, add_faults(body));
      if (post && route == "replies") return control_answer(res, add_routes(body));
      if (get && route == "requests") return control_answer(res, requests(req));
      if (get && route == "tasks") return control_answer(res, task_list());
      if (get && starts_with(route, "tasks/")) return task_state(route.substr(6), res);
      if (post && starts_with(route, "tasks/")) return end_task(route.substr(6), body, res);
      if (get && route == "token") return control_answer(res, Json{{"token", cloud->account_token()}});
      // Routes not matched above are offered to the cloud itself, and a 404 follows if it has no
      // answer either. The names above therefore take precedence over its own.
      if (auto answer = cloud->control(req.method, route, body)) return control_answer(res, *answer);
      answer_json(res, 404, dump(Json{{"error", "no control route " + req.method + " " + req.path}}));
    } catch (const std::exception& e) {
      answer_json(res, 400, dump(Json{{"error", e.what()}}));
    }
  }

  static void control_answer(httplib::Response& res, const Json& value) { answer_json(res, 200, dump(value)); }

  Json reset() {
    // Done before this object's lock is taken, so the cloud's own reset does not run while the
    // lock is held.
    cloud->reset_member_data();
    std::scoped_lock lock(mutex);
    log.clear();
    rules.clear();
    faults.clear();
    routes.clear();
    tasks.clear();
    files.clear();
    file_ids.clear();
    return Json{{"ok", true}};
  }

  Json add_rules(const Json& body) {
    std::vector<Rule> parsed;
    // Parsing the whole list before locking makes the request all or nothing, and the limit is
    // checked before the insert for the same reason.
    for (const auto& item : objects_of(body)) parsed.push_back(parse_rule(item));
    std::scoped_lock lock(mutex);
    if (rules.size() + parsed.size() > kMaxScripted) throw std::invalid_argument("too many rules");
    // The newest rules come first, in the order they were given.
    rules.insert(rules.begin(), parsed.begin(), parsed.end());
    return Json{{"ok", true}, {"rules", rules.size()}};
  }

  Json add_faults(const Json& body) {
    std::vector<Fault> parsed;
    for (const auto& item : objects_of(body)) parsed.push_back(parse_fault(item));
    std::scoped_lock lock(mutex);
    if (faults.size() + parsed.size() > kMaxScripted) throw std::invalid_argument("too many faults");
    // Faults are appended and searched from the front, so the oldest matching one is used up
    // first; rules and scripted replies prefer the newest.
    faults.insert(faults.end(), parsed.begin(), parsed.end());
    return Json{{"ok", true}, {"faults", faults.size()}};
  }

  Json add_routes(const Json& body) {
    std::vector<ScriptedRoute> parsed;
    for (const auto& item : objects_of(body)) parsed.push_back(parse_route(item));
    std::scoped_lock lock(mutex);
    if (routes.size() + parsed.size() > kMaxScripted) throw std::invalid_argument("too many scripted replies");
    // Appended because scripted_reply searches from the back; within one request, a later entry
    // therefore also wins over an earlier one for the same path.
    routes.insert(routes.end(), parsed.begin(), parsed.end());
    return Json{{"ok", true}, {"routes", routes.size()}};
  }

  Json requests(const httplib::Request& req) {
    const std::string path = req.get_param_value("path");
    const std::string method = req.get_param_value("method");
    Json out = Json::array();
    std::scoped_lock lock(mutex);
    for (const auto& entry : log) {
      // The filter uses the same matching as faults, so a trailing star selects a group of paths.
      // Entries come back oldest first.
      if (!path.empty() && !path_matches(path, entry.at("path").get<std::string>())) continue;
      if (!method.empty() && !method_matches(method, entry.at("method").get<std::string>())) continue;
      out.push_back(entry);
    }
    return out;
  }

  // Reads fields that status requests change, so the caller must hold the mutex.
  Json task_summary(const Task& task) const {
    Json out{{"taskNo", task.task_no},
             {"taskCode", task.task_code},
             {"projectCode", task.project_code},
             {"type", task.type},
             {"inputParams", task.input_params},
             {"files", task.files},
             {"statusReads", task.status_reads},
             {"readsBeforeEnd", task.rule.reads},
             {"never", task.rule.never},
             {"endedByControl", task.ended_by_control},
             {"sync", task.rule.sync},
             {"submittedAtMs", task.submitted_at_ms},
             {"lastStatusReadAtMs", task.last_read_at_ms ? Json(*task.last_read_at_ms) : Json(nullptr)},
             {"finalRecord", task.final_record ? *task.final_record : Json(nullptr)}};
    if (!task.message.empty()) out["userMessage"] = task.message;
    return out;
  }

  Json task_list() {
    Json out = Json::array();
    std::scoped_lock lock(mutex);
    // The map sorts by task number as text, and padding to eight digits makes that the order of
    // submission.
    for (const auto& [no, task] : tasks) out.push_back(task_summary(task));
    return out;
  }

  void task_state(const std::string& task_no, httplib::Response& res) {
    std::scoped_lock lock(mutex);
    auto it = tasks.find(task_no);
    if (it == tasks.end()) {
      answer_json(res, 404, dump(Json{{"error", "no task " + task_no}}));
      return;
    }
    answer_json(res, 200, dump(task_summary(it->second)));
  }

  // Ends a task that has not ended yet (held, or still in its running reads) with the end the
  // body gives, in the fields a rule uses: `status` (default "SUCCESS"), `errorMessage`, `result`
  // (absent: the type's default on success), `record`. The final record is made now, so the next
  // status read answers it; the answer is the task as `GET /__fake/tasks/<taskNo>` shows it.
  void end_task(const std::string& task_no, const Json& body, httplib::Response& res) {
    const Json fields = body.is_null() ? Json::object() : body;
    if (!fields.is_object()) throw std::invalid_argument("expected an object");
    // Checked before the task is touched, so an unusable result is a 400 and the task keeps
    // running. Left to fill_result, the same mistake would end the task as FAILED.
    if (fields.contains("result")) check_result_form(fields.at("result"));
    const Rule end = parse_rule(fields);
    {
      std::scoped_lock lock(mutex);
      auto it = tasks.find(task_no);
      if (it == tasks.end()) {
        answer_json(res, 404, dump(Json{{"error", "no task " + task_no}}));
        return;
      }
      Task& task = it->second;
      // An end cannot be replaced once a client may have read it, so a second attempt gets a 409
      // and changes nothing.
      if (task.final_record) {
        answer_json(res, 409, dump(Json{{"error", "task " + task_no + " has already ended"}}));
        return;
      }
      // Clearing both the hold and the reads means that a status request arriving after the lock
      // is released gets the end, not another RUNNING.
      task.rule.never = false;
      task.rule.reads = 0;
      task.rule.status = end.status;
      task.rule.error_message = end.error_message;
      task.rule.result = end.result;
      task.rule.record = end.record;
      // The other host stays on if either the original rule or this body asks for it, so ending a
      // task cannot turn it off.
      task.rule.other_host = task.rule.other_host || end.other_host;
      task.ended_by_control = true;
    }
    // Must run with the lock released, since it makes media and locks for itself. The lock is then
    // taken again to describe the finished task.
    final_record(task_no);
    std::scoped_lock lock(mutex);
    answer_json(res, 200, dump(task_summary(tasks.at(task_no))));
  }
};

TaskApi::TaskApi(FakeCloud& cloud, TaskApiOptions options)
    : cloud_(cloud), impl_(std::make_shared<Impl>(cloud, std::move(options))) {
  // The hooks capture this shared pointer and not `this`, so a request still running when the
  // TaskApi is destroyed keeps the state alive until it ends.
  std::shared_ptr<Impl> impl = impl_;
  FakeCloudHooks hooks;
  hooks.before = [impl](const httplib::Request& req, httplib::Response& res) { return impl->before(req, res); };
  hooks.fallback = [impl](const httplib::Request& req, httplib::Response& res) { return impl->fallback(req, res); };
  hooks.after = [impl](const httplib::Request& req, httplib::Response& res) { impl->after(req, res); };
  cloud_.set_hooks(std::move(hooks));
}

TaskApi::~TaskApi() {
  impl_->stopping = true;  // slow answers in flight end now
  // Takes the hooks off so new requests no longer come here. The cloud is held by reference, so it
  // has to outlive this object.
  cloud_.set_hooks({});
}

}  // namespace quorvel::testing
