#pragma once
// The shell's update component ("plugin:updater|*"): reads the update manifest from the
// configured endpoints, offers a strictly newer version, downloads its package with progress
// reported to the page, and accepts the package only when its minisign signature verifies
// against the configured public key. This build has no installer package format on Linux:
// installing saves the verified package and tells the user where it is.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "platform/environment.hpp"

namespace quorvel::shell {

namespace fs = std::filesystem;

class ShellCore;

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // Base64 of a two-line minisign public-key file
  std::string current_version;
  std::string target = "linux-x86_64";  // the manifest's platform key
  fs::path download_dir;                // where a verified package is saved
  bool allow_loopback_http = false;     // tests: plain http to 127.0.0.1 / localhost / [::1]
};

// The plugin's configuration block {"endpoints": [...], "pubkey": "..."}. A malformed block, an
// endpoint that is not https, a key that does not decode or a current version that is not a
// semantic version is an error (setup logs it and runs without updates).
std::expected<UpdaterConfig, std::string> updater_config_from_block(const Json& block, std::string_view current_version,
                                                                    fs::path download_dir,
                                                                    bool allow_loopback_http = false);

// QUORVEL_UPDATER_ENDPOINT, trimmed, when it is set and not blank; else nothing.
std::optional<std::string> updater_endpoint_override(const platform::Environment& env);

// Makes `endpoint` the only manifest address. Such an address may be plain http to a loopback
// host (a local update server for trying a release), and then so may the package it offers;
// plain http to any other host is refused. Signatures are checked as always.
std::expected<void, std::string> use_updater_endpoint(UpdaterConfig& config, std::string endpoint);

// Adds check, download, install and download_and_install to the core (blocking handlers).
std::expected<void, std::string> register_updater_commands(ShellCore& core, UpdaterConfig config);

// ---- semantic versions -----------------------------------------------------------------------

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
};
// "MAJOR.MINOR.PATCH[-pre][+build]", an optional leading "v"; build metadata is dropped.
std::optional<SemVer> parse_semver(std::string_view text);
// Precedence as semantic versioning orders it (-1, 0, 1); a pre-release sorts before its release.
int compare_semver(const SemVer& a, const SemVer& b);

// ---- minisign --------------------------------------------------------------------------------

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // covers signature || trusted comment
};

// Strict standard Base64 (padding required, no white space).
std::optional<std::string> decode_base64(std::string_view text);
// The key id as minisign prints it: the little-endian number in upper-case hex.
std::string key_id_hex(const KeyId& id);

// Both take the Base64 of the whole minisign file, as the configuration and the manifest carry it.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file);

// Key id match, then the file signature, then the global signature over the trusted comment.
std::expected<void, std::string> verify_minisign(std::string_view data, const MinisignSignature& signature,
                                                 const MinisignPublicKey& key);

// ---- manifest --------------------------------------------------------------------------------

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present when the manifest has an entry for the requested target.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};
// {"version", "notes"?, "pub_date"?, "platforms": {"<target>": {"url", "signature"}}}.
std::expected<UpdateManifest, std::string> parse_update_manifest(const Json& manifest, std::string_view target);

// https, or http to a loopback host when allowed.
bool is_allowed_update_url(std::string_view url, bool allow_loopback_http);

// ---- the component ---------------------------------------------------------------------------

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct CheckOptions {
  std::uint64_t timeout_ms = 30'000;
  HeaderPairs headers;
};

struct UpdateOffer {
  std::uint64_t rid = 0;
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
};
// {rid, version, currentVersion, date, body, url}
Json offer_json(const UpdateOffer& offer);

// "Started" {contentLength (null when unknown)}, "Progress" {chunkLength}, "Finished".
using DownloadEventSink = std::function<void(const Json& event)>;

class Updater {
 public:
  // The key has already been decoded from config.pubkey.
  Updater(UpdaterConfig config, MinisignPublicKey key);

  // nullopt when the manifest offers nothing newer. The first endpoint that answers with a
  // success status decides; a manifest it sends that does not read is an error.
  std::expected<std::optional<UpdateOffer>, std::string> check(const CheckOptions& options);
  // Downloads the offer's package and verifies it; answers the resource id of the verified
  // bytes. Only the most recent verified download is kept. The options default to the check's.
  std::expected<std::uint64_t, std::string> download(std::uint64_t offer_rid, const DownloadEventSink& on_event,
                                                     const std::optional<CheckOptions>& options = std::nullopt);
  // Saves the verified package into the download directory and fails with a text naming it: a
  // package of this build is installed by hand.
  std::expected<void, std::string> install(std::uint64_t offer_rid, std::uint64_t bytes_rid);

  const UpdaterConfig& config() const { return config_; }

 private:
  struct Offer {
    UpdateOffer info;
    std::string signature;  // Base64 of the minisign signature file
    CheckOptions options;   // the check's headers and time-out, reused by the download
  };
  struct Package {
    std::uint64_t rid = 0;
    std::uint64_t offer_rid = 0;
    std::string bytes;  // verified
  };
  std::optional<Offer> find_offer(std::uint64_t rid) const;

  UpdaterConfig config_;
  MinisignPublicKey key_;
  mutable std::mutex mutex_;
  std::uint64_t next_rid_ = 1;              // guarded by mutex_
  std::map<std::uint64_t, Offer> offers_;   // guarded by mutex_
  std::shared_ptr<const Package> package_;  // guarded by mutex_
};

}  // namespace quorvel::shell
