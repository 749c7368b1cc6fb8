#pragma once
// The stored session: the token and account record kept in the auth file, and the rules that
// decide whether it may be used (token present, account record present, account region equal
// to the edition's). Nothing is kept in memory: every user reads the file again.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

struct QuorVelAuthState {
  std::optional<std::string> token;
  std::optional<Json> userInfo;  // the account record

  bool operator==(const QuorVelAuthState&) const = default;
};

// {"token": text|null, "userInfo": value|null}, in that order.
Json auth_state_to_json(const QuorVelAuthState& state);
// Only `token` (a text) and `userInfo` are known; other keys are skipped. The error is the
// reader's message naming "struct QuorVelAuthState".
std::expected<QuorVelAuthState, std::string> parse_auth_state(const Json& json);

// What the region rules compare against: the edition's region and channel.
struct Edition {
  std::string region;
  std::string channel;
  static Edition from_profile();
};

// "CN" or "EN" (trimmed, any ASCII case), else nothing.
std::optional<std::string> normalize_region_code(std::string_view text);
// The account's region (the explicit one when given and not blank, else the record's `region`
// text) against the edition's.
VoidResult check_account_region(const Edition& edition, const Json& record,
                                const std::optional<std::string>& explicit_region = std::nullopt);
// China-channel sessions stored before accounts had regions.
bool is_legacy_session_without_region(const Edition& edition, const Json& record);
VoidResult check_stored_account_region(const Edition& edition, const Json& record);

// Reads `exp` of a JWT without checking the signature. A token that cannot be read is taken as
// unexpired: the service decides.
bool is_token_unexpired(const std::optional<std::string>& token,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// memberId, member_id, id, userId, user_id: texts trimmed, non-negative integers as decimal text.
Json normalize_user_info_ids(Json record);
std::optional<std::string> extract_member_id(const Json& value);

// Receives the account record whenever the stored session changes (nullopt: nobody signed in).
using CrashUserSink = std::function<void(const std::optional<Json>&)>;

class SessionStore {
 public:
  SessionStore(std::filesystem::path auth_file, Edition edition, CrashUserSink crash_user);

  const std::filesystem::path& auth_file_path() const { return auth_file_; }
  const Edition& edition() const { return edition_; }

  // A missing file is the empty state; account identifiers come back normalised.
  Result<QuorVelAuthState> read_auth_file() const;
  // A missing file is success.
  VoidResult delete_auth_file() const;

  // Sign-in: replaces whatever is stored (region checked again first).
  VoidResult store_login_state(const QuorVelAuthState& state);
  // The usable session or the empty state; discards an invalid one on the way.
  Result<QuorVelAuthState> load_auth_state();
  QuorVelAuthState validated_auth_state(QuorVelAuthState state) const;
  // Deletes the file only while it still holds `token`; returns what remains stored.
  Result<QuorVelAuthState> discard_auth_session(std::string_view token);
  // A region-mismatch reply naming CN or EN ends the session of `token`; yes when none remains.
  bool discard_session_on_region_mismatch(std::string_view body, std::string_view token);
  // Writes `replacement` only while the stored token (trimmed) is still `token`.
  Result<QuorVelAuthState> update_auth_session_if_current(std::string_view token,
                                                          std::optional<QuorVelAuthState> replacement);
  // Deletes the file; on success, still under the lock, runs `on_signed_out` (the stream stop)
  // and clears the crash-report user.
  VoidResult logout(const std::function<void()>& on_signed_out);

  // The crash report names the account; the session token it may carry never goes with it.
  void report_crash_user(const std::optional<Json>& record) const;

 private:
  VoidResult write_auth_file_locked(const QuorVelAuthState& state);  // caller holds mutex_

  std::filesystem::path auth_file_;
  Edition edition_;
  CrashUserSink crash_user_;
  std::mutex mutex_;  // serialises every change of the auth file; never held across a network wait
};

}  // namespace quorvel::cloud
