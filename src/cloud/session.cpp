/*
 * Reads, checks, writes and deletes the signed-in session kept in one JSON auth file. A read turns
 * the file into a QuorVelAuthState with normalised account ids; a write goes the other way and is
 * refused when the account record's region is not the edition's. The functions that change the
 * file take mutex_, and those that depend on a token read the file again under it, so a late
 * result for an old token cannot remove or replace a newer session. The mutex is not recursive:
 * code already holding it must call only the functions that do not lock.
 */
#include "cloud/session.hpp"

#include <charconv>
#include <fmt/format.h>

#include "cloud/private_file.hpp"
#include "cloud/text.hpp"
#include "core/ascii.hpp"
#include "core/json_file.hpp"
#include "core/profile.hpp"
#include "core/try.hpp"

namespace quorvel::cloud {
namespace {

// The order is a priority: extract_member_id stops at the first key with a usable value, so
// memberId beats id when a record has both.
constexpr std::string_view kIdKeys[] = {"memberId", "member_id", "id", "userId", "user_id"};

CoreError missing_account_region() {
  return localized_error("auth.missing_account_region", "登录响应缺少账号区域信息。",
                         "The login response does not include the account region.");
}
CoreError invalid_distribution_region() {
  return localized_error("auth.invalid_distribution_region", "客户端发行区域配置无效。",
                         "The app distribution region is invalid.");
}
CoreError unknown_account_region() {
  return localized_error("auth.unknown_account_region", "无法确认账号所属区域，请联系支持。",
                         "The account region could not be determined. Contact support.");
}
CoreError distribution_mismatch() {
  return localized_error("auth.distribution_mismatch", "该账号属于海外版，请下载安装 QuorVel Global。",
                         "This account belongs to the China edition. Please install QuorVel Studio.");
}

// A token made of blanks alone counts as signed out, just like a missing one.
bool has_token(const QuorVelAuthState& state) { return state.token && !trim_unicode(*state.token).empty(); }

// base64url without padding (RFC 4648 section 5); "=" or any other character fails, as do
// non-zero bits left over at the end.
std::optional<std::string> decode_base64url(std::string_view text) {
  const auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // Four characters carry three bytes. A remainder of one character would bring only 6 bits, too
  // few for a byte, so no valid text has that length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value_of(c);
    if (v < 0) return std::nullopt;
    // At most 6 bits are waiting from earlier characters, so at most 12 matter after this step;
    // older ones drop off the top of the unsigned buffer. "QQ" is 16 and 16: the buffer becomes
    // 1040, and 1040 >> 4 is 65, the letter A.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFFu));
    }
  }
  // With "QR" the buffer ends as 1041, whose low 4 bits are 1, so the text is refused; "QQ" leaves
  // 0 there and passes.
  if (bits > 0 && (buffer & ((1u << bits) - 1u)) != 0) return std::nullopt;
  return out;
}

// Takes a non-negative integer or its decimal text. Fractions, negatives and other types give
// nothing, which is_token_unexpired reads as unexpired.
std::optional<std::uint64_t> parse_exp(const Json& exp) {
  // Unsigned is asked first, so a value above the int64_t range is not forced through the signed
  // branch below.
  if (exp.is_number_unsigned()) return exp.get<std::uint64_t>();
  if (exp.is_number_integer()) {
    auto v = exp.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
    return std::nullopt;
  }
  if (exp.is_string()) {
    std::string_view text = exp.get_ref<const std::string&>();
    // from_chars accepts no plus sign, so one is removed by hand: "+90" gives 90, while "+" and
    // "++90" fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: ec reports overflow or no leading digit, and the end pointer catches
    // trailing characters, as in "90x".
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

Json auth_state_to_json(const QuorVelAuthState& state) {
  Json json = Json::object();
  // Both keys are written even when empty, as null, and parse_auth_state reads null as absent, so
  // an empty state survives the round trip.
  json["token"] = state.token ? Json(*state.token) : Json(nullptr);
  json["userInfo"] = state.userInfo ? *state.userInfo : Json(nullptr);
  return json;
}

std::expected<QuorVelAuthState, std::string> parse_auth_state(const Json& json) {
  if (!json.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct QuorVelAuthState", describe_json_value(json)));
  QuorVelAuthState state;
  if (auto it = json.find("token"); it != json.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(*it)));
    state.token = it->get<std::string>();
  }
  // A value of any shape is kept here. One that is not an object has no region, so the region
  // checks made before a session is used turn it away later.
  if (auto it = json.find("userInfo"); it != json.end() && !it->is_null()) state.userInfo = *it;
  return state;
}

Edition Edition::from_profile() {
  const auto& profile = distribution_profile();
  return Edition{profile.region, profile.channel};
}

std::optional<std::string> normalize_region_code(std::string_view text) {
  const std::string code = ascii_upper(trim_unicode(text));
  if (code == "CN" || code == "EN") return code;
  return std::nullopt;
}

VoidResult check_account_region(const Edition& edition, const Json& record,
                                const std::optional<std::string>& explicit_region) {
  std::string account_region;
  // A blank explicit region is treated as not given, so the record's own region still decides. A
  // region there that is not text counts as missing.
  if (explicit_region && !trim_unicode(*explicit_region).empty()) {
    account_region = *explicit_region;
  } else if (record.is_object() && record.contains("region") && record.at("region").is_string()) {
    account_region = record.at("region").get<std::string>();
  } else {
    return std::unexpected(missing_account_region());
  }
  // The edition is checked before the account, so a bad build setting is reported as such and not
  // blamed on the account. With edition "cn", account " CN " passes, "US" is unknown and "EN" is a
  // mismatch.
  auto edition_code = normalize_region_code(edition.region);
  if (!edition_code) return std::unexpected(invalid_distribution_region());
  auto account_code = normalize_region_code(account_region);
  if (!account_code) return std::unexpected(unknown_account_region());
  if (*account_code != *edition_code) return std::unexpected(distribution_mismatch());
  return {};
}

bool is_legacy_session_without_region(const Edition& edition, const Json& record) {
  // The channel is compared exactly, without trimming or case folding. A region key holding null
  // still counts as present, so such a record is not legacy and goes on to fail the full check.
  return edition.channel == "cn" && (!record.is_object() || !record.contains("region"));
}

VoidResult check_stored_account_region(const Edition& edition, const Json& record) {
  if (is_legacy_session_without_region(edition, record)) return {};
  return check_account_region(edition, record);
}

// Only a missing or blank token, a wrong number of parts or an exp that has been reached gives
// false; each failure to decode the payload gives true.
bool is_token_unexpired(const std::optional<std::string>& token, std::chrono::system_clock::time_point now) {
  if (!token) return false;
  const std::string_view trimmed = trim_unicode(*token);
  if (trimmed.empty()) return false;
  const auto first = trimmed.find('.');
  if (first == std::string_view::npos) return false;
  const auto second = trimmed.find('.', first + 1);
  // Exactly two dots are required: "a.b.c" goes on, while "a.b" and "a.b.c.d" are refused.
  if (second == std::string_view::npos || trimmed.find('.', second + 1) != std::string_view::npos) return false;
  auto payload = decode_base64url(trimmed.substr(first + 1, second - first - 1));
  if (!payload) return true;
  auto claims = parse_json_text(*payload, DuplicateKeys::LastWins);
  if (!claims || !claims->is_object()) return true;
  auto it = claims->find("exp");
  if (it == claims->end()) return true;
  auto exp = parse_exp(*it);
  if (!exp) return true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A clock set before 1970 counts as 0, since the cast would otherwise turn a negative count into
  // a huge one and expire the token.
  const std::uint64_t current = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
  // The comparison is strict: exp 1000 is already expired at second 1000. Fractions of the current
  // second were cut off above.
  return *exp > current;
}

Json normalize_user_info_ids(Json record) {
  if (!record.is_object()) return record;
  for (auto key : kIdKeys) {
    auto it = record.find(std::string(key));
    if (it == record.end()) continue;
    if (it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      std::string_view trimmed = trim_unicode(text);
      // trimmed points into the text being replaced, so a separate string is built before the
      // assignment.
      if (trimmed.size() != text.size()) *it = std::string(trimmed);
    } else if (it->is_number_unsigned()) {
      *it = fmt::format("{}", it->get<std::uint64_t>());
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      *it = fmt::format("{}", it->get<std::int64_t>());
    }
  }
  return record;
}

std::optional<std::string> extract_member_id(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  for (auto key : kIdKeys) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    if (it->is_number_unsigned()) return fmt::format("{}", it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return fmt::format("{}", it->get<std::int64_t>());
    if (it->is_string()) {
      std::string_view trimmed = trim_unicode(it->get_ref<const std::string&>());
      // Only decimal digits count as a member id here. Text such as "abc" is passed over and the
      // next key is tried; "007" is returned with its zeros.
      const bool digits = !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
      if (digits) return std::string(trimmed);
    }
  }
  return std::nullopt;
}

// The session methods call this with mutex_ held, so the sink must not call back into a method
// that locks the store.
void SessionStore::report_crash_user(const std::optional<Json>& record) const {
  if (!crash_user_) return;
  if (record && record->is_object() && record->contains("token")) {
    Json copy = *record;
    copy.erase("token");
    crash_user_(copy);
    return;
  }
  crash_user_(record);
}

SessionStore::SessionStore(std::filesystem::path auth_file, Edition edition, CrashUserSink crash_user)
    : auth_file_(std::move(auth_file)), edition_(std::move(edition)), crash_user_(std::move(crash_user)) {}

// Takes no lock itself, so it works both for load_auth_state, which holds none, and for the
// methods that already hold mutex_.
Result<QuorVelAuthState> SessionStore::read_auth_file() const {
  // Only "no such entry" is signed out. A file whose status cannot be read (a link loop, no access
  // on the way) is there: read_json_file fails naming it, rather than a sign-in that later writes
  // over it.
  std::error_code ec;
  if (std::filesystem::status(auth_file_, ec).type() == std::filesystem::file_type::not_found)
    return QuorVelAuthState{};
  auto json = QV_TRY(read_json_file(auth_file_));
  auto state = parse_auth_state(json);
  if (!state) return std::unexpected(json_error(auth_file_, std::move(state).error()));
  if (state->userInfo) state->userInfo = normalize_user_info_ids(std::move(*state->userInfo));
  return std::move(*state);
}

VoidResult SessionStore::delete_auth_file() const {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone is still found and
  // removed.
  if (!std::filesystem::exists(std::filesystem::symlink_status(auth_file_, ec))) return {};
  // remove returning false without an error means the file vanished in between, which is the
  // wanted outcome.
  if (!std::filesystem::remove(auth_file_, ec) && ec) return std::unexpected(io_error(auth_file_, ec));
  return {};
}

VoidResult SessionStore::write_auth_file_locked(const QuorVelAuthState& state) {
  QuorVelAuthState copy = state;
  if (copy.userInfo) {
    copy.userInfo = normalize_user_info_ids(std::move(*copy.userInfo));
    // Checked before anything is written, so a refused account leaves the stored file as it was. A
    // state without an account record skips this check.
    QV_TRY_VOID(check_account_region(edition_, *copy.userInfo));
  }
  auto text = dump_json_pretty(auth_state_to_json(copy));
  if (!text) return std::unexpected(CoreError(CoreError::JsonSerialize{std::move(text).error()}));
  return write_private_file_atomic(auth_file_, *text);
}

VoidResult SessionStore::store_login_state(const QuorVelAuthState& state) {
  std::scoped_lock lock(mutex_);
  return write_auth_file_locked(state);
}

Result<QuorVelAuthState> SessionStore::load_auth_state() {
  auto state = QV_TRY(read_auth_file());
  if (!has_token(state)) return QuorVelAuthState{};
  const std::string trimmed(trim_unicode(*state.token));
  // The trimmed token is handed over because discard_auth_session compares it with the trimmed
  // stored one. No lock is held here; that call takes it and reads the file again.
  if (!state.userInfo) return discard_auth_session(trimmed);
  // This must come before the next check, which passes legacy records: the caller then sees nobody
  // signed in, but the file stays on disk.
  if (is_legacy_session_without_region(edition_, *state.userInfo)) return QuorVelAuthState{};
  if (check_stored_account_region(edition_, *state.userInfo)) return state;
  return discard_auth_session(trimmed);
}

QuorVelAuthState SessionStore::validated_auth_state(QuorVelAuthState state) const {
  // Uses the strict check, so a legacy record without a region gives the empty state here too.
  if (has_token(state) && state.userInfo && check_account_region(edition_, *state.userInfo)) return state;
  return {};
}

Result<QuorVelAuthState> SessionStore::discard_auth_session(std::string_view token) {
  std::scoped_lock lock(mutex_);
  auto stored = QV_TRY(read_auth_file());
  QuorVelAuthState remaining;
  // If another sign-in replaced the token since the caller read it, the file is left alone and the
  // newer session is returned, provided it is valid.
  if (stored.token && trim_unicode(*stored.token) == token) {
    QV_TRY_VOID(delete_auth_file());
  } else {
    remaining = validated_auth_state(std::move(stored));
  }
  report_crash_user(remaining.userInfo);
  return remaining;
}

bool SessionStore::discard_session_on_region_mismatch(std::string_view body, std::string_view token) {
  auto json = parse_json_text(body, DuplicateKeys::LastWins);
  if (!json || !json->is_object()) return false;
  auto data = json->find("data");
  if (data == json->end() || !data->is_object()) return false;
  auto current = data->find("currentRegion");
  if (current == data->end() || !current->is_string()) return false;
  if (!normalize_region_code(current->get_ref<const std::string&>())) return false;
  // The caller's token is the stored one, untrimmed; the stored token is compared trimmed.
  auto remaining = discard_auth_session(trim_unicode(token));
  // A failed read or delete gives false, and so does a newer valid session that is still stored.
  return remaining && !remaining->token;
}

Result<QuorVelAuthState> SessionStore::update_auth_session_if_current(std::string_view token,
                                                                      std::optional<QuorVelAuthState> replacement) {
  std::scoped_lock lock(mutex_);
  auto stored = QV_TRY(read_auth_file());
  QuorVelAuthState result;
  // Without a replacement, a matching token changes nothing on disk and the stored session is
  // returned after validation. With one, a failed write returns its error before the crash-report
  // user is touched.
  if (stored.token && trim_unicode(*stored.token) == token) {
    if (replacement) {
      QV_TRY_VOID(write_auth_file_locked(*replacement));
      result = std::move(*replacement);
    } else {
      result = validated_auth_state(std::move(stored));
    }
  } else {
    result = validated_auth_state(std::move(stored));
  }
  report_crash_user(result.userInfo);
  return result;
}

VoidResult SessionStore::logout(const std::function<void()>& on_signed_out) {
  std::scoped_lock lock(mutex_);
  // The delete comes first: if it fails, neither the callback nor the crash-report reset runs, and
  // the session stays signed in. The callback runs under mutex_, so it must not call a locking
  // method of this store.
  QV_TRY_VOID(delete_auth_file());
  if (on_signed_out) on_signed_out();
  report_crash_user(std::nullopt);
  return {};
}

}  // namespace quorvel::cloud
