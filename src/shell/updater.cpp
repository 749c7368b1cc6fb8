/*
 * Finds, fetches and verifies program updates, and offers pages four plugin commands for it. A
 * check asks the endpoints in order, compares the manifest's version with the running one and
 * stores an offer under a new id. A download takes that id, collects the package in memory,
 * verifies its minisign signature and keeps the bytes under a second id. An install needs both ids
 * and writes the bytes to the download directory. Offers, the held package and the id counter are
 * shared under one mutex, which is not held during network or disk work.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/ascii.hpp"
#include "core/curl_easy.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "core/web_address.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::updater";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space at the end matters: the prefix length is cut off to get the exact text that the global
// signature covers. "trusted comment: abc" yields "abc".
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Progress events are batched to at least this many bytes, so a large package does not send the
// page one message per network read.
constexpr std::size_t kProgressBatch = 64 * 1024;

// Logs name the address without its query, which may carry a credential.
std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// ---- bytes -----------------------------------------------------------------------------------

std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the caller must keep the decoded file alive while it uses the
  // lines. "a\r\nb\n" gives "a" and "b": the newline at the end opens no third line. Blank lines
  // in the middle stay and count, which the fixed line counts of the minisign parsers rely on.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a newline this was the last line. Going on would compute npos + 1, which is 0, and
    // the loop would read the same line again for ever.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // Trailing blank lines carry nothing.
  while (!lines.empty() && trim_ascii_whitespace(lines.back()).empty()) lines.pop_back();
  return lines;
}

// `from` must hold at least N bytes; nothing here checks it. The callers compare the record's
// total size first and then cut out a field of the array's length.
template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::transform(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(N), to.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
}

struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// True only when the signature matches. A key that cannot be loaded, a failed allocation and an
// error inside the library all count as a mismatch, so a caller cannot take a failure for success.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature) {
  std::unique_ptr<EVP_PKEY, EvpPkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 hashes internally and OpenSSL refuses a
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Ed25519 is verified in one call over the whole message, with no update steps, so the message
  // has to be in memory at once. The comparison with 1 matters: 0 means a wrong signature, and
  // other values mean an error.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Returns the 64 raw digest bytes, not hex text, since these bytes are themselves the message that
// a prehashed signature signs. nullopt means the digest could not be computed.
std::optional<std::string> blake2b512(std::string_view data) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
                 nullptr) != 1 ||
      length != 64) {
    return std::nullopt;
  }
  return digest;
}

// ---- HTTP ------------------------------------------------------------------------------------

bool is_header_name(std::string_view name) {
  // Accepts the token characters HTTP permits in a field name. A colon, a space or a line break is
  // refused because the name is later joined with its value into one text line.
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  // A line break would end the header and begin another one, and a zero byte would cut the line
  // short where it is handed to curl as a C string.
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

enum class TransferKind { Manifest, Package };

// The state one transfer shares between http_get and curl's write callback. `on_chunk` must be
// set, as it is called without a test; `on_start` may be empty. `easy` is filled in by http_get,
// and a reader serves one transfer because `started` and `refused_status` are not reset.
struct BodyReader {
  CURL* easy = nullptr;
  bool started = false;
  // Zero means nothing was refused. Otherwise it holds the HTTP status that made read_body stop
  // the transfer.
  long refused_status = 0;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::string_view)> on_chunk;
};

// Runs once per successful transfer: before the first chunk, or from http_get when the body was
// empty. It waits for the status check, so a refused answer announces no start.
void start_body(BodyReader& reader) {
  reader.started = true;
  // curl reports -1 when the server gave no length, which becomes nullopt. A length of 0 is a real
  // answer and is passed on as 0.
  curl_off_t length = -1;
  curl_easy_getinfo(reader.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (reader.on_start) {
    reader.on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
}

// curl calls this for each piece of the body. The data is valid only during the call, so
// `on_chunk` has to copy what it wants to keep.
std::size_t read_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reader = static_cast<BodyReader*>(user);
  if (!reader->started) {
    long status = 0;
    curl_easy_getinfo(reader->easy, CURLINFO_RESPONSE_CODE, &status);
    // The body of an unsuccessful answer is never read.
    if (status < 200 || status > 299) {
      reader->refused_status = status;
      // Taking fewer bytes than offered makes curl abort with a write error. The status is stored
      // first so that http_get can report the real cause.
      return 0;
    }
    start_body(*reader);
  }
  // The return value must equal the bytes offered, as curl treats any other count as a failed
  // write.
  reader->on_chunk(std::string_view(data, size * count));
  return size * count;
}

struct HttpFailure {
  std::string text;
};

// One GET. Only https is spoken, and redirects may lead only to https; plain http is allowed
// to a loopback host when the configuration says so (tests). TLS peers are always verified.
std::expected<void, HttpFailure> http_get(const std::string& url, const CheckOptions& options, TransferKind kind,
                                          bool allow_loopback_http, BodyReader& reader) {
  // The address is tested again at the moment of use, although the configuration and check() test
  // it too, so no caller can reach the network past this rule.
  if (!is_allowed_update_url(url, allow_loopback_http)) {
    return std::unexpected(
        HttpFailure{fmt::format("refusing {}: updates are fetched over https only", without_query(url))});
  }
  CurlEasy easy = make_curl_easy();
  if (!easy) return std::unexpected(HttpFailure{"the HTTP client could not start"});
  CURL* e = easy.get();
  reader.easy = e;

  curl_slist* raw_list = nullptr;
  // Names are compared without regard to case, so a caller's "ACCEPT" replaces the default Accept
  // line and the two are not both sent.
  const auto has_header = [&](std::string_view name) {
    return std::ranges::any_of(options.headers, [&](const auto& h) { return ascii_iequals(h.first, name); });
  };
  if (!has_header("accept")) {
    raw_list = curl_slist_append(
        raw_list, kind == TransferKind::Manifest ? "Accept: application/json" : "Accept: application/octet-stream");
  }
  if (!has_header("user-agent")) raw_list = curl_slist_append(raw_list, "User-Agent: quorvel-updater");
  for (const auto& [name, value] : options.headers) {
    raw_list = curl_slist_append(raw_list, fmt::format("{}: {}", name, value).c_str());
  }
  // From here the wrapper owns the list. curl keeps only a pointer to it, so it must live until
  // the transfer has ended.
  CurlSlist headers(raw_list);

  // curl writes its detailed message here. The buffer starts out empty so that an untouched one is
  // recognised below and the general text for the code is used instead.
  char error_buffer[CURL_ERROR_SIZE] = {};
  const bool plain = is_loopback_http_url(url);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  apply_web_transfer_policy(e,
                            {.protocols = plain ? "http" : "https", .redirect_protocols = "https", .max_redirects = 5});
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // The cap of 24 hours is 86,400,000 milliseconds, which fits a 32-bit `long`, so the cast cannot
  // overflow however large the option is.
  const long timeout = static_cast<long>(std::min<std::uint64_t>(options.timeout_ms, 24ULL * 3600 * 1000));
  if (kind == TransferKind::Manifest) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout);
  } else {
    // A package may take long on a slow line: the time-out bounds connecting and each stall,
    // not the whole transfer.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the given time, while a slow but moving download goes on.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option counts whole seconds and 0 would switch the stall check off, hence the minimum of
    // 1. A time-out of 500 ms gives 500 / 1000 = 0 and is raised to 1; 30000 ms gives 30.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, read_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reader);

  const CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // This has to come before the test of `code`: an answer stopped by read_body ends with a curl
  // write error that would hide the HTTP status. The second half catches an unsuccessful answer
  // without a body, for which read_body was not called.
  if (reader.refused_status != 0 || (code == CURLE_OK && (status < 200 || status > 299))) {
    return std::unexpected(HttpFailure{fmt::format("{} answered HTTP status {}", without_query(url),
                                                   reader.refused_status != 0 ? reader.refused_status : status)});
  }
  if (code != CURLE_OK) {
    const std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return std::unexpected(HttpFailure{fmt::format("{} timed out: {}", without_query(url), detail)});
    }
    return std::unexpected(HttpFailure{fmt::format("could not fetch {}: {}", without_query(url), detail)});
  }
  // Without a body curl does not call read_body, so the start is announced here and listeners
  // still see a start before the end.
  if (!reader.started) start_body(reader);  // an empty body
  return {};
}

// ---- arguments -------------------------------------------------------------------------------

std::optional<std::uint64_t> as_id(const Json& value) {
  // Unsigned values are read first because those above the signed 64-bit maximum would not survive
  // the signed path. Negative numbers, fractions and texts give nullopt, and so does 2.0, which is
  // stored as a floating-point number.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::expected<std::uint64_t, std::string> required_id(const Json& args, const char* key) {
  auto it = args.find(key);
  std::optional<std::uint64_t> id = it == args.end() ? std::nullopt : as_id(*it);
  if (!id) return std::unexpected(fmt::format("invalid args `{}`: expected a resource id", key));
  return *id;
}

// The outer result reports malformed arguments; the inner nullopt means the page gave neither
// option. The difference matters to a download, which then uses the options of the check. Once
// either option is present, the returned set replaces the others as a whole: a time-out alone
// drops the headers of the check.
std::expected<std::optional<CheckOptions>, std::string> options_from_args(const Json& args) {
  const auto timeout = args.find("timeout");
  const auto headers = args.find("headers");
  // An explicit null counts as absent.
  const bool has_timeout = timeout != args.end() && !timeout->is_null();
  const bool has_headers = headers != args.end() && !headers->is_null();
  if (!has_timeout && !has_headers) return std::nullopt;
  CheckOptions options;
  if (has_timeout) {
    // The range is checked on the double before the conversion, as converting an out-of-range
    // double to an integer is undefined. Fractions are cut, so 1500.7 becomes 1500.
    if (!timeout->is_number() || timeout->get<double>() < 1 || timeout->get<double>() > 86'400'000) {
      return std::unexpected("invalid args `timeout`: expected milliseconds between 1 and 86400000");
    }
    options.timeout_ms = static_cast<std::uint64_t>(timeout->get<double>());
  }
  if (has_headers) {
    if (!headers->is_array()) return std::unexpected("invalid args `headers`: expected a list of [name, value] pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return std::unexpected("invalid args `headers`: expected a list of [name, value] pairs");
      }
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (!is_header_name(name)) return std::unexpected(fmt::format("invalid header name `{}`", name));
      if (!is_header_value(value)) return std::unexpected(fmt::format("invalid value for header `{}`", name));
      options.headers.emplace_back(name, value);
    }
  }
  return options;
}

// The page's callback for download events: its callback id, as a number or as the channel
// form "__CHANNEL__:<id>". Absent means no events.
std::expected<std::optional<std::uint64_t>, std::string> channel_from_args(const Json& args) {
  // The outer result is an error for a malformed channel, and the inner nullopt means that no
  // events are wanted. 12, "12" and "__CHANNEL__:12" all give 12.
  auto it = args.find("onEvent");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (auto id = as_id(*it)) return *id;
  if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The number must fill the whole text, so "12a" is refused instead of being read as 12. A
    // prefix with nothing after it is refused as well.
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return id;
  }
  return std::unexpected("invalid args `onEvent`: expected a channel");
}

// The saved package keeps the name the server gave it, reduced to plain characters.
std::string package_file_name(std::string_view url, std::string_view version) {
  // The query is dropped before the last slash is looked up, since a query may contain slashes of
  // its own. ".../a%20b.deb?x=/y" becomes "a_20b.deb". No slash survives, so the file lies
  // directly in the download directory.
  auto path = without_query(url);
  auto slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1));
  for (auto& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_' || c == '+';
    if (!plain) c = '_';
  }
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // Reached when the address ends in a slash or the last part held only dots, as ".." does. The
  // version has passed parse_semver by then, so it adds no slash or space to the name.
  if (name.empty()) name = fmt::format("quorvel-update-{}", version);
  return name;
}

}  // namespace

// ---- semantic versions -----------------------------------------------------------------------

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // A leading zero is refused unless the number is just "0": "0" passes, "01" does not. A value
  // beyond 64 bits makes from_chars fail and is refused, not wrapped around.
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

}  // namespace

// Reads major.minor.patch with an optional "v" in front, pre-release identifiers after "-" and
// build data after "+". Build data is checked but not kept, so "1.0.0+a" and "1.0.0+b" compare as
// equal. Any departure from the form gives nullopt; missing numbers are not filled in.
std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build data has to go first because it may contain a hyphen. In "1.2.3+a-b" the search for "-"
  // would otherwise find the one inside the build data and take "b" for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    std::size_t pos = 0;
    while (true) {
      auto dot = build.find('.', pos);
      if (!is_identifier(build.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos))) {
        return std::nullopt;
      }
      if (dot == std::string_view::npos) break;
      pos = dot + 1;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  SemVer out;
  std::uint64_t* slots[] = {&out.major, &out.minor, &out.patch};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.', pos);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_number(text.substr(pos, i < 2 ? dot - pos : std::string_view::npos));
    if (!number) return std::nullopt;
    *slots[i] = *number;
    pos = dot + 1;
  }
  while (!pre.empty()) {
    auto dot = pre.find('.');
    auto id = pre.substr(0, dot);
    // Refusing leading zeros in numeric identifiers is more than form: compare_semver orders them
    // by length, and "01" would then count as larger than "2".
    if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id.front() == '0')) return std::nullopt;
    out.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    // A dot at the end, as in "1.0.0-rc.", leaves an empty identifier. The loop condition alone
    // would accept it silently.
    if (pre.empty()) return std::nullopt;
  }
  return out;
}

// Returns -1, 0 or 1 for a below, equal to or above b. Both sides must come from parse_semver,
// whose rules on identifiers the comparison relies on.
int compare_semver(const SemVer& a, const SemVer& b) {
  const auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above its own pre-releases. For 1.0.0 against 1.0.0-rc.1 this is cmp(1, 0) =
  // 1; two releases give cmp(1, 1) = 0.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty() ? 1 : 0, b.pre.empty() ? 1 : 0);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    const bool xn = is_digits(x);
    const bool yn = is_digits(y);
    if (xn && yn) {
      // Numeric identifiers compare as numbers: by length first (no leading zeros), then text.
      if (int c = cmp(x.size(), y.size())) return c;
      if (int c = cmp(x.compare(y), 0)) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
      return xn ? -1 : 1;
    } else if (int c = cmp(x.compare(y), 0)) {
      return c;
    }
  }
  // When the shared identifiers are equal, the longer list wins: 1.0.0-rc is below 1.0.0-rc.1.
  return cmp(a.pre.size(), b.pre.size());
}

// ---- minisign --------------------------------------------------------------------------------

std::optional<std::string> decode_base64(std::string_view text) {
  // Strict decoding: the padding must be written out, and spaces or line breaks inside the text
  // are refused, so callers trim the ends first. An empty text decodes to an empty string, which
  // the callers' size and line checks then reject.
  if (text.size() % 4 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4] = {};
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding may stand only in the last two places of the last group. "TQ==" has the values 19
      // and 16, so the triple is 0x4D0000; with two padding signs just the first byte, 0x4D or
      // "M", is written.
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                            (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((triple >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return out;
}

std::string key_id_hex(const KeyId& id) {
  std::string out;
  // The bytes are printed from last to first, because the stored id is a little-endian number.
  // Bytes 01 02 03 04 05 06 07 08 read "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file) {
  const auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the updater's public key is not a minisign public key: {}", why));
  };
  // Base64 is used twice: the configured text decodes to a small file, and the second line of that
  // file decodes to the key record.
  auto file = decode_base64(trim_ascii_whitespace(base64_file));
  if (!file) return fail("not Base64");
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("expected a comment line and a key line");
  }
  auto record = decode_base64(trim_ascii_whitespace(lines[1]));
  // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and a 32-byte key. The exact size
  // check is what permits the fixed offsets 2 and 10 below.
  if (!record || record->size() != 42) return fail("the key line is not a 42-byte key record");
  if (record->substr(0, 2) != "Ed") return fail("not an Ed25519 key");
  MinisignPublicKey key;
  copy_bytes(std::string_view(*record).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*record).substr(10, 32), key.key);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file) {
  const auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the update package's signature cannot be read: {}", why));
  };
  auto file = decode_base64(trim_ascii_whitespace(base64_file));
  if (!file) return fail("not Base64");
  const auto lines = split_lines(*file);
  // The four lines are a comment, the signature record, the trusted comment and the global
  // signature over the two before it. A file without the last two lines is refused, so both checks
  // in verify_minisign always have their data.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("expected a minisign signature file");
  }
  auto record = decode_base64(trim_ascii_whitespace(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!record || record->size() != 74) return fail("the signature line is not a 74-byte signature record");
  MinisignSignature signature;
  const auto algorithm = record->substr(0, 2);
  // The case of the second letter decides what was signed: "ED" means the BLAKE2b digest of the
  // package, "Ed" the package itself. Mixing them up makes each valid signature fail.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail("unknown signature algorithm");
  }
  copy_bytes(std::string_view(*record).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*record).substr(10, 64), signature.signature);
  // Unlike the Base64 lines, this one is not trimmed: its exact bytes are part of the signed
  // message, and losing a single space would break the global signature.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(trim_ascii_whitespace(lines[3]));
  if (!global || global->size() != 64) return fail("the global signature is not 64 bytes");
  copy_bytes(std::string_view(*global), signature.global_signature);
  return signature;
}

std::expected<void, std::string> verify_minisign(std::string_view data, const MinisignSignature& signature,
                                                 const MinisignPublicKey& key) {
  // The id only says which key was used and proves nothing. It is compared first so that a package
  // signed with another key gets an error naming both keys instead of a bare mismatch.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format(
        "the update package's signature does not verify: it was made with key {}, but this program trusts key {}",
        key_id_hex(signature.key_id), key_id_hex(key.key_id)));
  }
  std::optional<std::string> digest;
  if (signature.prehashed) {
    digest = blake2b512(data);
    if (!digest) return std::unexpected("the update package's signature cannot be checked: BLAKE2b is unavailable");
  }
  // Passing this check alone does not accept the package; the trusted comment has to verify as
  // well.
  if (!ed25519_verify(key.key, digest ? std::string_view(*digest) : data, signature.signature)) {
    return std::unexpected("the update package's signature does not verify");
  }
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string global(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 raw signature bytes followed directly by the comment, with no
  // separator.
  global += signature.trusted_comment;
  if (!ed25519_verify(key.key, global, signature.global_signature)) {
    return std::unexpected("the update package's signature does not verify: its trusted comment is not signed");
  }
  return {};
}

// ---- manifest --------------------------------------------------------------------------------

bool is_allowed_update_url(std::string_view url, bool allow_loopback_http) {
  if (ascii_istarts_with(url, "https://")) {
    const auto host = url_host(url.substr(8));
    return !host.empty();
  }
  return allow_loopback_http && is_loopback_http_url(url);
}

// Turns the manifest into the fields for one target. A missing target is not an error here: `url`
// and `signature` then stay empty together, and check() complains only if the version is newer.
std::expected<UpdateManifest, std::string> parse_update_manifest(const Json& manifest, std::string_view target) {
  const auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("the update manifest is not valid: {}", why));
  };
  if (!manifest.is_object()) return fail("expected a JSON object");
  UpdateManifest out;
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return fail("`version` is missing or not a text");
  out.version = version->get<std::string>();
  // check() parses this version again and uses the result without a test, which holds only because
  // a bad version stops here.
  if (!parse_semver(out.version)) return fail(fmt::format("`version` \"{}\" is not a semantic version", out.version));
  // Absent and null both leave the slot empty and count as success; false is returned only for a
  // value of another type.
  const auto optional_text = [&](const char* key, std::optional<std::string>& slot) -> bool {
    auto it = manifest.find(key);
    if (it == manifest.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    slot = it->get<std::string>();
    return true;
  };
  if (!optional_text("notes", out.notes)) return fail("`notes` is not a text");
  if (!optional_text("pub_date", out.pub_date)) return fail("`pub_date` is not a text");
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail("`platforms` is missing or not an object");
  // All entries are checked, not just the wanted one, so a malformed entry for some other platform
  // makes the whole manifest invalid.
  for (const auto& [name, entry] : platforms->items()) {
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (!entry.is_object() || url == entry.end() || !url->is_string() || signature == entry.end() ||
        !signature->is_string()) {
      return fail(fmt::format("platform `{}` needs the texts `url` and `signature`", name));
    }
    if (name == target) {
      out.url = url->get<std::string>();
      out.signature = signature->get<std::string>();
    }
  }
  return out;
}

Json offer_json(const UpdateOffer& offer) {
  Json out = Json::object();
  out["rid"] = offer.rid;
  out["version"] = offer.version;
  out["currentVersion"] = offer.current_version;
  // Missing texts are sent as null, so the page finds the same set of keys in each offer.
  out["date"] = offer.date ? Json(*offer.date) : Json(nullptr);
  out["body"] = offer.body ? Json(*offer.body) : Json(nullptr);
  out["url"] = offer.url;
  return out;
}

// ---- the component ---------------------------------------------------------------------------

Updater::Updater(UpdaterConfig config, MinisignPublicKey key) : config_(std::move(config)), key_(key) {}

// The result has three outcomes: an offer, nullopt when the manifest's version is not newer, and
// an error. Only a failed fetch moves on to the next endpoint; an endpoint that answers with a bad
// manifest ends the check with an error.
std::expected<std::optional<UpdateOffer>, std::string> Updater::check(const CheckOptions& options) {
  const auto current = parse_semver(config_.current_version);
  if (!current)
    return std::unexpected(
        fmt::format("the running version \"{}\" is not a semantic version", config_.current_version));
  if (config_.endpoints.empty()) return std::unexpected("no update endpoint is configured");

  std::string last_failure;
  for (const auto& endpoint : config_.endpoints) {
    // Declared inside the loop so that the part of a body received before a failure does not mix
    // with the next endpoint's answer.
    std::string body;
    BodyReader reader;
    reader.on_chunk = [&body](std::string_view chunk) { body.append(chunk); };
    if (auto fetched = http_get(endpoint, options, TransferKind::Manifest, config_.allow_loopback_http, reader);
        !fetched) {
      log::warn(kTarget, "update endpoint failed: {}", fetched.error().text);
      last_failure = fetched.error().text;
      continue;
    }
    // This endpoint answered: its manifest decides.
    auto json = parse_json_text(body);
    if (!json) return std::unexpected(fmt::format("the update manifest is not valid JSON: {}", json.error()));
    auto manifest = parse_update_manifest(*json, config_.target);
    if (!manifest) return std::unexpected(manifest.error());
    const auto offered = parse_semver(manifest->version);
    // Equal and older versions are both turned down, so a manifest cannot lead to a downgrade.
    // Running 1.2.0, an offer of 1.2.0-rc.1 compares as -1 and ends here.
    if (compare_semver(*offered, *current) <= 0) {
      log::info(kTarget, "no update: {} offers {}, running {}", without_query(endpoint), manifest->version,
                config_.current_version);
      return std::nullopt;
    }
    if (!manifest->url) {
      return std::unexpected(
          fmt::format("the update manifest offers {} but has no package for {}", manifest->version, config_.target));
    }
    // The package address comes from the manifest, not the configuration, so it has to pass the
    // same rule as the endpoints before it is offered.
    if (!is_allowed_update_url(*manifest->url, config_.allow_loopback_http)) {
      return std::unexpected(fmt::format("refusing the update package at {}: updates are fetched over https only",
                                         without_query(*manifest->url)));
    }
    Offer offer;
    offer.info.version = manifest->version;
    offer.info.current_version = config_.current_version;
    offer.info.date = manifest->pub_date;
    offer.info.body = manifest->notes;
    offer.info.url = *manifest->url;
    // No test is needed: the manifest parser sets `url` and `signature` together, and `url` was
    // tested above.
    offer.signature = *manifest->signature;
    // Kept with the offer so that a later download sends the same headers and uses the same
    // time-out unless it brings its own options.
    offer.options = options;
    {
      std::scoped_lock lock(mutex_);
      // Offers and packages draw their ids from one counter, so an offer's id is not also a
      // package's. Passing one where the other belongs finds nothing.
      offer.info.rid = next_rid_++;
      offers_.insert_or_assign(offer.info.rid, offer);
    }
    log::info(kTarget, "update {} offered by {} (running {})", offer.info.version, without_query(endpoint),
              config_.current_version);
    return offer.info;
  }
  return std::unexpected(fmt::format("no update endpoint answered: {}", last_failure));
}

std::optional<Updater::Offer> Updater::find_offer(std::uint64_t rid) const {
  std::scoped_lock lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  // Returns a copy, so the caller can work with the offer during a long transfer without holding
  // the lock.
  return it->second;
}

// Returns the id of the held package, which install() expects along with the offer's id.
// `on_event` may be empty and is called on this thread during the transfer. Given options replace
// those of the check entirely.
std::expected<std::uint64_t, std::string> Updater::download(std::uint64_t offer_rid, const DownloadEventSink& on_event,
                                                            const std::optional<CheckOptions>& options) {
  auto offer = find_offer(offer_rid);
  if (!offer) return std::unexpected(fmt::format("no update with resource id {}: check for updates first", offer_rid));
  // A signature that does not even read fails before the package is fetched.
  auto signature = parse_minisign_signature(offer->signature);
  if (!signature) return std::unexpected(signature.error());

  const auto emit = [&](Json event) {
    if (on_event) on_event(event);
  };
  std::string bytes;
  std::size_t unreported = 0;
  BodyReader reader;
  reader.on_start = [&](std::optional<std::uint64_t> length) {
    // The length is the server's claim, so memory reserved in advance is capped at 1 GiB. A longer
    // body still fits, since the string grows as data arrives.
    if (length) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 1ULL << 30)));
    emit(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
  };
  reader.on_chunk = [&](std::string_view chunk) {
    bytes.append(chunk);
    // Chunks are added up until the batch is full. With chunks of 16384 bytes the fourth brings
    // the sum to 65536, one event reports 65536, and the count starts again at 0.
    unreported += chunk.size();
    if (unreported >= kProgressBatch) {
      emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
      unreported = 0;
    }
  };
  log::info(kTarget, "downloading update {} from {}", offer->info.version, without_query(offer->info.url));
  if (auto fetched = http_get(offer->info.url, options.value_or(offer->options), TransferKind::Package,
                              config_.allow_loopback_http, reader);
      !fetched) {
    log::warn(kTarget, "update download failed: {}", fetched.error().text);
    return std::unexpected(fmt::format("the update package could not be downloaded: {}", fetched.error().text));
  }
  // Reports the rest below a full batch, so the sizes in the Progress events add up to the size of
  // the package.
  if (unreported > 0) emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
  // Marks the end of the transfer, not the acceptance of the package: the signature is checked
  // next and can still make the command fail. A failed transfer sends no Finished.
  emit(Json{{"event", "Finished"}});

  // This must stay ahead of storing the package, because install() writes the held bytes without
  // verifying them again.
  if (auto verified = verify_minisign(bytes, *signature, key_); !verified) {
    log::error(kTarget, "update {} refused: {}", offer->info.version, verified.error());
    return std::unexpected(verified.error());
  }
  auto package = std::make_shared<Package>();
  package->offer_rid = offer_rid;
  package->bytes = std::move(bytes);
  {
    std::scoped_lock lock(mutex_);
    package->rid = next_rid_++;
    // One package is held at a time. A later download replaces it, and its id is then unknown to
    // install(). An install already running keeps its bytes through its own shared pointer.
    package_ = package;
  }
  log::info(kTarget, "update {} downloaded and verified ({} bytes)", offer->info.version, package->bytes.size());
  return package->rid;
}

// Saves the held package under a name taken from the offer. Each path ends in an error, even after
// the file was written: the place where it lies reaches the caller through that text.
std::expected<void, std::string> Updater::install(std::uint64_t offer_rid, std::uint64_t bytes_rid) {
  auto offer = find_offer(offer_rid);
  if (!offer) return std::unexpected(fmt::format("no update with resource id {}: check for updates first", offer_rid));
  std::shared_ptr<const Package> package;
  {
    std::scoped_lock lock(mutex_);
    if (package_ && package_->rid == bytes_rid) package = package_;
  }
  if (!package) {
    return std::unexpected(
        fmt::format("no downloaded update with resource id {}: download the update first", bytes_rid));
  }
  // Name and version come from the offer and the content from the package. With offers 1 and 2 and
  // package 3 downloaded for offer 1, install(2, 3) would save it under the wrong version.
  if (package->offer_rid != offer_rid) {
    return std::unexpected("the downloaded package belongs to another update");
  }

  std::error_code ec;
  fs::create_directories(config_.download_dir, ec);
  if (ec) {
    return std::unexpected(
        fmt::format("the update package could not be saved to {}: {}", config_.download_dir.string(), ec.message()));
  }
  const fs::path target = config_.download_dir / package_file_name(offer->info.url, offer->info.version);
  // When the folder or the file cannot be written, the package stays held, so the install can be
  // tried again with the same ids and no new download.
  if (auto written = atomic_write_file(target, package->bytes); !written) {
    return std::unexpected(fmt::format("the update package could not be saved to {}: {}", target.string(),
                                       written.error().user_message()));
  }
  {
    std::scoped_lock lock(mutex_);
    // Frees the memory once the file is saved; the same package id is refused from then on. The
    // comparison spares a package that another download stored while this one was being written.
    if (package_ == package) package_.reset();
  }
  log::info(kTarget, "update {} saved to {} for installation by hand", offer->info.version, target.string());
  return std::unexpected(fmt::format(
      "This build cannot install updates by itself. The verified update package {} was saved to {}; install it "
      "by hand.",
      offer->info.version, target.string()));
}

// ---- configuration and commands --------------------------------------------------------------

std::expected<UpdaterConfig, std::string> updater_config_from_block(const Json& block, std::string_view current_version,
                                                                    fs::path download_dir, bool allow_loopback_http) {
  if (!block.is_object()) return std::unexpected("the updater block is not a JSON object");
  UpdaterConfig config;
  config.allow_loopback_http = allow_loopback_http;
  config.download_dir = std::move(download_dir);
  config.current_version = std::string(current_version);
  if (!parse_semver(config.current_version)) {
    return std::unexpected(fmt::format("the running version \"{}\" is not a semantic version", config.current_version));
  }
  auto endpoints = block.find("endpoints");
  if (endpoints == block.end() || !endpoints->is_array() || endpoints->empty()) {
    return std::unexpected("the updater block needs `endpoints`, a non-empty list of addresses");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return std::unexpected("the updater block's `endpoints` must be texts");
    const auto& url = endpoint.get_ref<const std::string&>();
    // One address that is not allowed rejects the whole block; it is not skipped in favour of the
    // others.
    if (!is_allowed_update_url(url, allow_loopback_http)) {
      return std::unexpected(fmt::format("the update endpoint {} is not an https address", without_query(url)));
    }
    config.endpoints.push_back(url);
  }
  auto pubkey = block.find("pubkey");
  if (pubkey == block.end() || !pubkey->is_string()) return std::unexpected("the updater block needs `pubkey`, a text");
  config.pubkey = pubkey->get<std::string>();
  // Parsed here only to report a bad key early. The text is what is stored, and
  // register_updater_commands parses it again for the key it uses.
  if (auto key = parse_minisign_public_key(config.pubkey); !key) return std::unexpected(key.error());
  return config;
}

std::optional<std::string> updater_endpoint_override(const platform::Environment& env) {
  auto value = env.get("QUORVEL_UPDATER_ENDPOINT");
  if (!value) return std::nullopt;
  const auto first = value->find_first_not_of(" \t\r\n\v\f");
  // A value of nothing but white space counts as not set.
  if (first == std::string::npos) return std::nullopt;
  const auto last = value->find_last_not_of(" \t\r\n\v\f");
  return value->substr(first, last - first + 1);
}

std::expected<void, std::string> use_updater_endpoint(UpdaterConfig& config, std::string endpoint) {
  // Loopback http is accepted here whatever the configuration says. A refused address leaves
  // `config` unchanged.
  if (!is_allowed_update_url(endpoint, true)) {
    return std::unexpected(
        fmt::format("the update endpoint {} is neither https nor http to a loopback host", without_query(endpoint)));
  }
  // Replaces the whole list, so there is no falling back to the configured endpoints. The public
  // key stays as it was: packages from the new endpoint must still be signed with it.
  config.endpoints = {std::move(endpoint)};
  // check() and http_get apply the rule again with this flag, so without it a loopback http
  // endpoint would be refused there. The flag also covers the package address in the manifest.
  config.allow_loopback_http = true;
  return {};
}

// Checks the whole configuration before the first command is added, so a failure leaves none of
// them registered. `core` is captured by reference and must outlive the download handlers and
// their sinks.
std::expected<void, std::string> register_updater_commands(ShellCore& core, UpdaterConfig config) {
  auto key = parse_minisign_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  if (!parse_semver(config.current_version)) {
    return std::unexpected(fmt::format("the running version \"{}\" is not a semantic version", config.current_version));
  }
  if (config.download_dir.empty()) return std::unexpected("the updater has no download directory");
  // One Updater is shared by the four handlers, so ids handed out by one command are known to the
  // others.
  auto updater = std::make_shared<Updater>(std::move(config), *key);

  // Download events go to the calling window's channel callback.
  const auto sink_for = [&core](const std::string& label, std::optional<std::uint64_t> channel) -> DownloadEventSink {
    // An empty sink is valid: the updater tests it before each event.
    if (!channel) return {};
    // The result of the delivery is ignored, so a download goes on when the window has gone. The
    // label comes from the front door, which keeps events away from other windows.
    return [&core, label, id = *channel](const Json& event) { core.events().deliver_to(label, id, event); };
  };

  core.add_shell_command(
      "plugin:updater|check",
      [updater](const std::string&, const Json& args) -> std::expected<Json, std::string> {
        auto options = options_from_args(args);
        if (!options) return std::unexpected(options.error());
        // Without arguments a check uses the default options; there is no earlier offer to take
        // them from.
        auto offer = updater->check(options->value_or(CheckOptions{}));
        if (!offer) return std::unexpected(offer.error());
        // null tells the page that there is no newer version, as opposed to an error.
        return *offer ? offer_json(**offer) : Json(nullptr);
      },
      true);
  // download and download_and_install take the same arguments: the offer, the channel, the
  // options. The answer pairs the offer's id with the id of the verified bytes.
  struct Downloaded {
    std::uint64_t offer = 0;
    std::uint64_t bytes = 0;
  };
  // All arguments are checked before the transfer starts, so a malformed channel or option costs
  // no download.
  auto download = [updater, sink_for](const std::string& label,
                                      const Json& args) -> std::expected<Downloaded, std::string> {
    auto rid = required_id(args, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto channel = channel_from_args(args);
    if (!channel) return std::unexpected(channel.error());
    auto options = options_from_args(args);
    if (!options) return std::unexpected(options.error());
    // The inner optional is handed on as it is, because an empty one tells the updater to use the
    // options stored with the offer.
    auto bytes = updater->download(*rid, sink_for(label, *channel), *options);
    if (!bytes) return std::unexpected(bytes.error());
    return Downloaded{*rid, *bytes};
  };
  core.add_shell_command(
      "plugin:updater|download",
      [download](const std::string& label, const Json& args) -> std::expected<Json, std::string> {
        auto done = download(label, args);
        if (!done) return std::unexpected(done.error());
        return Json(done->bytes);
      },
      true);
  core.add_shell_command(
      "plugin:updater|install",
      [updater](const std::string&, const Json& args) -> std::expected<Json, std::string> {
        auto rid = required_id(args, "rid");
        if (!rid) return std::unexpected(rid.error());
        auto bytes = required_id(args, "bytesRid");
        if (!bytes) return std::unexpected(bytes.error());
        if (auto installed = updater->install(*rid, *bytes); !installed) return std::unexpected(installed.error());
        return Json(nullptr);
      },
      true);
  core.add_shell_command(
      "plugin:updater|download_and_install",
      [updater, download](const std::string& label, const Json& args) -> std::expected<Json, std::string> {
        auto done = download(label, args);
        if (!done) return std::unexpected(done.error());
        // Both ids come from the one download above, so they belong together. The error that
        // install() returns after saving the file is passed on to the page like any other.
        if (auto installed = updater->install(done->offer, done->bytes); !installed)
          return std::unexpected(installed.error());
        return Json(nullptr);
      },
      true);
  return {};
}

}  // namespace quorvel::shell
