// The update component against a loopback update server over real HTTP: the manifest check,
// the package download with progress on the page's channel, the minisign signature check with a
// key made in the test, and the save-and-tell install of this build.
#include "shell/updater.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "commands/dispatch.hpp"
#include "context/app_config.hpp"
#include "context/permissions.hpp"
#include "core/version.hpp"
#include "fakes/fake_platform.hpp"
#include "shell/shell_fixture.hpp"

namespace quorvel::shell {
namespace {

using commands::InvokeAnswer;
using quorvel::testing::read_text;
using quorvel::testing::ShellHarness;
using quorvel::testing::TempDir;

// ---- minisign material made here -------------------------------------------------------------

std::string base64(std::string_view bytes) {
  // Base64 makes four characters of every three bytes begun, and EVP_EncodeBlock adds a closing
  // zero byte. Seven bytes need 4 * 3 + 1 = 13 places; the function returns 12, and the resize
  // below cuts the zero byte off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string blake2b(std::string_view data) {
  // BLAKE2b-512 always gives 64 bytes. They are raw bytes, not hex, because this digest is itself
  // the message that gets signed.
  std::string digest(64, '\0');
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
             nullptr);
  return digest;
}

// An Ed25519 key pair with the 8-byte id that minisign puts beside it. The object owns the OpenSSL
// key and frees it once, which is why copying is ruled out.
class SigningKey {
 public:
  explicit SigningKey(std::string key_id = "") : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    // Without an argument the id is random. Passing one lets a second key carry the id of the
    // first, so that a test can get past the id comparison and reach the signature check itself.
    // It has to be 8 bytes long, or the records built from it have the wrong size.
    if (key_id.empty()) {
      key_id.resize(8);
      RAND_bytes(reinterpret_cast<unsigned char*>(key_id.data()), 8);
    }
    key_id_ = std::move(key_id);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  const std::string& key_id() const { return key_id_; }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing: the digest argument must be null, and the whole message goes
    // into a single EVP_DigestSign call, with no update steps. The signature is 64 bytes.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return signature;
  }

  // Base64 of the two-line key file, as the configuration carries it.
  std::string public_key_base64() const {
    // The key record is the two letters `Ed`, the 8-byte id and the 32-byte key, 42 bytes in all.
    // It is Base64-encoded for its line, and then the whole two-line text is encoded once more.
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return base64("untrusted comment: minisign public key\n" + base64("Ed" + key_id_ + raw) + "\n");
  }

  // The defaults give a valid signature. Each field departs from that in one place only, so a test
  // knows which check has to catch it.
  struct SignOptions {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1765900000\tfile:quorvel.AppImage";
    std::optional<std::string> shown_comment;  // a comment other than the signed one
    std::optional<std::string> key_id;         // a key id other than the key's
  };
  // Base64 of the four-line signature file, as the manifest carries it.
  std::string signature_base64(std::string_view data, const SignOptions& options) const {
    // The prehashed form signs the 64-byte BLAKE2b digest of the data, the legacy form the data
    // itself. A verifier that mixed them up would reject good signatures of one kind.
    const std::string signature = sign(options.prehashed ? blake2b(data) : std::string(data));
    // The second signature covers the first one followed by the trusted comment. It is always made
    // over trusted_comment, even when another comment is shown, so shown_comment spoils this check
    // and leaves the signature over the data good.
    const std::string global = sign(signature + options.trusted_comment);
    // The tag tells the verifier which form was signed: `ED` for prehashed, `Ed` for legacy. With
    // the id and the signature the record is 2 + 8 + 64 = 74 bytes. A replaced key id changes this
    // record only; the signature is still made by this key.
    const std::string record = (options.prehashed ? "ED" : "Ed") + options.key_id.value_or(key_id_) + signature;
    return base64("untrusted comment: signature from minisign secret key\n" + base64(record) + "\ntrusted comment: " +
                  options.shown_comment.value_or(options.trusted_comment) + "\n" + base64(global) + "\n");
  }
  std::string signature_base64(std::string_view data) const { return signature_base64(data, SignOptions{}); }

 private:
  EVP_PKEY* key_;
  std::string key_id_;
};

SigningKey::SignOptions legacy_signature() {
  SigningKey::SignOptions options;
  options.prehashed = false;
  return options;
}
SigningKey::SignOptions claiming_key_id(std::string key_id) {
  SigningKey::SignOptions options;
  options.key_id = std::move(key_id);
  return options;
}
SigningKey::SignOptions showing_comment(std::string comment) {
  SigningKey::SignOptions options;
  options.shown_comment = std::move(comment);
  return options;
}
CheckOptions check_options(std::uint64_t timeout_ms, HeaderPairs headers = {}) {
  CheckOptions options;
  options.timeout_ms = timeout_ms;
  options.headers = std::move(headers);
  return options;
}

// ---- the loopback update server ------------------------------------------------------------

struct Reply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// An HTTP server on a thread of its own. Requests are handled away from the test's thread, so the
// table of replies and the list of requests are touched only under the mutex.
class UpdateServer {
 public:
  UpdateServer() {
    // One handler takes every GET path. A path without a reply gets a 404 but is still recorded,
    // so a test can also prove that no request was made.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply{404, "not here", {}};
      {
        // The lock covers only the lookup and the record. It is released before the delay, so a
        // slow reply does not hold up serve, seen or another request.
        std::scoped_lock lock(mutex_);
        seen_.push_back(req);
        if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      res.set_content(reply.body, "application/octet-stream");
    });
    // The system picks a free port, which lets tests run side by side. Binding comes before the
    // thread starts, so port_ is set by the time url is called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The constructor goes on to wait until the server runs. Without the wait a short test could
    // send its request, or reach stop in the destructor, before the thread was listening.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    // stop makes listen_after_bind return. It has to come before join, which would otherwise wait
    // for a thread that never ends.
    server_.stop();
    thread_.join();
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  // Replaces an earlier reply for the same path, so one test can change the manifest between two
  // checks without a new server.
  void serve(const std::string& path, Reply reply) {
    std::scoped_lock lock(mutex_);
    replies_[path] = std::move(reply);
  }
  void serve_json(const std::string& path, const Json& manifest) { serve(path, Reply{200, manifest.dump(), {}}); }
  std::vector<httplib::Request> seen() const {
    std::scoped_lock lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<httplib::Request> seen_;
};

// A package of a few hundred KiB, so the download comes in several pieces.
std::string sample_package() {
  // Adds lines until the text has reached 300 * 1024 = 307200 bytes. The lines are numbered, so
  // pieces put together in the wrong order would not compare equal.
  std::string bytes;
  for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += fmt::format("quorvel package line {}\n", i);
  return bytes;
}

Json manifest_for(const std::string& version, const std::string& url, const std::string& signature) {
  return Json{{"version", version},
              {"notes", "Faster exports"},
              {"pub_date", "2026-12-01T08:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// A key, a server that offers a package signed with it, and a directory for the result. Nothing is
// offered until a test calls offer or sets a manifest itself.
struct Fixture {
  SigningKey key;
  UpdateServer server;
  TempDir temp{"updater"};
  std::string package = sample_package();

  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoints = {server.url("/quorvel/version-v3.json")};
    c.pubkey = key.public_key_base64();
    c.current_version = "3.3.2";
    c.download_dir = temp / "updates";
    // The server speaks plain http on 127.0.0.1. Without this flag the manifest address would be
    // refused before any request.
    c.allow_loopback_http = true;
    return c;
  }
  MinisignPublicKey public_key() const { return *parse_minisign_public_key(key.public_key_base64()); }
  // Offers 3.4.0 with the package and a signature over `signed_bytes` (the package by default).
  void offer(const std::string& signature) {
    // The package is the same in every offer and only the signature varies. Its file name matters
    // too: it is the last part of this address that the tests look for in the download directory.
    server.serve("/history/quorvel_3.4.0_amd64.AppImage", Reply{200, package, {}});
    server.serve_json("/quorvel/version-v3.json",
                      manifest_for("3.4.0", server.url("/history/quorvel_3.4.0_amd64.AppImage"), signature));
  }
  // Two states count as nothing saved: the directory was never made, or it is there and empty. A
  // partly written file left behind would therefore fail the check.
  bool nothing_saved() const {
    std::error_code ec;
    return !std::filesystem::exists(temp / "updates", ec) || std::filesystem::is_empty(temp / "updates", ec);
  }
};

// ---- versions, Base64 and keys ------------------------------------------------------------------

TEST(UpdaterVersions, CompareAsSemanticVersions) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  // The rows follow the precedence rules. Numbers compare as numbers, so 3.10.0 is above 3.9.9 and
  // beta.11 above beta.2. A pre-release is below its release, more fields rank above fewer, and a
  // numeric field is below one with letters. A leading `v` and anything after `+` do not count.
  constexpr Case cases[] = {
      {"3.3.2", "3.3.3", -1},
      {"3.10.0", "3.9.9", 1},
      {"3.3.2", "3.3.2", 0},
      {"4.0.0", "3.99.99", 1},
      {"3.4.0-beta.1", "3.4.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"v3.3.3", "3.3.3", 0},
      {"3.3.3+build.5", "3.3.3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} vs {}", c.a, c.b));
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), c.order);
    // The swapped comparison must give the opposite sign, which catches an order that depends on
    // the side a version stands on.
    EXPECT_EQ(compare_semver(*b, *a), -c.order);
  }
  // Too few or too many numbers, a leading zero, an empty pre-release or build part, letters for
  // numbers and an empty field. A version that cannot be read must be an error, since it could not
  // be ranked.
  for (std::string_view bad : {"", "3.3", "3.3.3.1", "03.3.3", "3.3.3-", "3.3.3-01", "x.y.z", "3.3.3+", "3..3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semver(bad));
  }
}

TEST(UpdaterKeys, Base64IsStrict) {
  // Seven bytes end in two padding signs and eight bytes in one, so both lengths of padding are
  // covered. The empty text is valid and decodes to no bytes.
  EXPECT_EQ(decode_base64("UXVvclZlbA=="), "QuorVel");
  EXPECT_EQ(decode_base64("UXVvclZlbCE="), "QuorVel!");
  EXPECT_EQ(decode_base64(""), "");
  // In order: padding left off, a space inside, padding in the middle, data after the padding, and
  // a character outside the alphabet.
  for (std::string_view bad : {"UXVvclZlbA", "UXVv clZl", "UX=vclZl", "UXVvclZlbA==UXVv", "UXVv*lZl"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_base64(bad));
  }
}

TEST(UpdaterKeys, TheBuiltInBlockDecodesToTheReleaseKey) {
  // Takes the updater block from the application's own configuration, so a mistake made while
  // editing that block shows up here and not first in a running program.
  const Json block = context::build_app_config().plugins["updater"];
  TempDir temp("updater");
  auto config = updater_config_from_block(block, kAppVersion, temp / "updates");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->endpoints.size(), 1u);
  // The version came in as kAppVersion and is fixed as a literal here. Raising the program's
  // version means changing this line as well.
  EXPECT_EQ(config->current_version, "3.3.2");
  auto key = parse_minisign_public_key(config->pubkey);
  ASSERT_TRUE(key) << key.error();
  // Fixes the id of the built-in key. Replacing the key in the configuration makes this fail until
  // the new id is entered here too.
  EXPECT_EQ(key_id_hex(key->key_id), "5A3C9E17B4D20F68");
}

TEST(UpdaterKeys, MalformedBlocksAreRefused) {
  SigningKey key;
  const std::string good_key = key.public_key_base64();
  struct Case {
    std::string name;
    Json block;
    bool loopback;
    std::string error_part;
  };
  // Each block is wrong in one place and otherwise complete, so the expected text points at the
  // fault meant. The http row has the flag set and is still refused: the flag opens loopback
  // hosts, not http in general. The last two rows are valid Base64 outside, so the error has to
  // come from the lines or the record within.
  const Case cases[] = {
      {"not an object", Json::array(), false, "not a JSON object"},
      {"no endpoints", Json{{"pubkey", good_key}}, false, "`endpoints`"},
      {"empty endpoints", Json{{"endpoints", Json::array()}, {"pubkey", good_key}}, false, "`endpoints`"},
      {"http endpoint", Json{{"endpoints", {"http://updates.example/v.json"}}, {"pubkey", good_key}}, true,
       "is not an https address"},
      {"loopback http without the flag", Json{{"endpoints", {"http://127.0.0.1:9/v.json"}}, {"pubkey", good_key}},
       false, "is not an https address"},
      {"no key", Json{{"endpoints", {"https://u.example/v.json"}}}, false, "`pubkey`"},
      {"key not Base64", Json{{"endpoints", {"https://u.example/v.json"}}, {"pubkey", "not base64!"}}, false,
       "not a minisign public key: not Base64"},
      {"key of one line", Json{{"endpoints", {"https://u.example/v.json"}}, {"pubkey", base64("RWQAAAA=\n")}}, false,
       "expected a comment line and a key line"},
      {"key record too short",
       Json{{"endpoints", {"https://u.example/v.json"}}, {"pubkey", base64("untrusted comment: k\nRWQAAAA=\n")}}, false,
       "42-byte key record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = updater_config_from_block(c.block, "3.3.2", "/tmp/unused", c.loopback);
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(c.error_part), std::string::npos) << config.error();
  }
  // Loopback http passes only with the flag.
  EXPECT_TRUE(updater_config_from_block(Json{{"endpoints", {"http://127.0.0.1:9/v.json"}}, {"pubkey", good_key}},
                                        "3.3.2", "/tmp/unused", true));
}

// ---- signatures ---------------------------------------------------------------------------------

TEST(UpdaterSignatures, OnlyTheTrustedKeyOverTheExactBytesVerifies) {
  SigningKey key;
  SigningKey other_key(key.key_id());  // same key id, different key
  const auto trusted = *parse_minisign_public_key(key.public_key_base64());
  const std::string data = "the package bytes";
  struct Case {
    std::string name;
    std::string signature;   // Base64 of the signature file
    std::string checked;     // the bytes checked against it
    std::string error_part;  // empty: verifies
  };
  // The tampered rows sign one text and check another. The wrong-id row carries the bytes 01 to
  // 08, and the error prints them as 0807060504030201: the id is shown with its last byte first.
  // The explicit length 8 keeps the string at exactly those bytes. The row with another key shares
  // the id, so only the signature itself can give it away.
  const Case cases[] = {
      {"prehashed ED", key.signature_base64(data), data, ""},
      {"legacy Ed", key.signature_base64(data, legacy_signature()), data, ""},
      {"tampered bytes", key.signature_base64(data), data + "!", "signature does not verify"},
      {"tampered bytes, legacy", key.signature_base64(data, legacy_signature()), "The package bytes",
       "signature does not verify"},
      {"wrong key id", key.signature_base64(data, claiming_key_id(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8))),
       data, "it was made with key 0807060504030201"},
      {"another key under the same id", other_key.signature_base64(data), data, "signature does not verify"},
      {"trusted comment swapped", key.signature_base64(data, showing_comment("timestamp:0\tfile:other")), data,
       "trusted comment is not signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto signature = parse_minisign_signature(c.signature);
    // Even the rows that must fail are well-formed signature files. Reading them has to succeed,
    // so that the refusal is known to come from verify_minisign.
    ASSERT_TRUE(signature) << signature.error();
    auto verified = verify_minisign(c.checked, *signature, trusted);
    if (c.error_part.empty()) {
      EXPECT_TRUE(verified) << verified.error();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_NE(verified.error().find(c.error_part), std::string::npos) << verified.error();
    }
  }
  // These never reach verification: a text that is not a signature file is already an error when
  // it is read.
  for (std::string_view bad : {"", "!!!!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_minisign_signature(bad));
  }
}

// ---- check ------------------------------------------------------------------------------------------

TEST(UpdaterCheck, OffersOnlyANewerVersion) {
  Fixture f;
  Updater updater(f.config(), f.public_key());
  const std::string url = f.server.url("/history/p.AppImage");
  // The running version is 3.3.2, so these are the same version, an older patch, a pre-release of
  // the running version, which ranks below it, and an older major version.
  for (std::string_view version : {"3.3.2", "3.3.1", "3.3.2-rc.1", "2.9.9"}) {
    SCOPED_TRACE(version);
    // The signature text `sig` could not be read as a signature. The check passes it along unread;
    // only a download has to make sense of it.
    f.server.serve_json("/quorvel/version-v3.json", manifest_for(std::string(version), url, "sig"));
    auto result = updater.check({});
    ASSERT_TRUE(result) << result.error();
    // The result has two layers. The outer one is an error if the check failed, the inner one is
    // empty if there is nothing newer; being up to date is a success without an offer.
    EXPECT_FALSE(*result);
  }
  // Up to date needs no package for this platform.
  f.server.serve_json("/quorvel/version-v3.json", Json{{"version", "3.3.2"}, {"platforms", Json::object()}});
  auto same = updater.check({});
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);

  f.server.serve_json("/quorvel/version-v3.json", manifest_for("3.4.0", url, "sig"));
  auto offered = updater.check(check_options(5000, {{"X-Channel", "stable"}}));
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(*offered);
  // The two stars go through both layers to the offer. offer_json gives the form the page
  // receives, with a `rid` that later calls use to name this offer.
  const Json answer = offer_json(**offered);
  EXPECT_EQ(answer["version"], "3.4.0");
  EXPECT_EQ(answer["currentVersion"], "3.3.2");
  EXPECT_EQ(answer["date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(answer["body"], "Faster exports");
  EXPECT_EQ(answer["url"], url);
  EXPECT_TRUE(answer["rid"].is_number_unsigned());
  const auto seen = f.server.seen();
  ASSERT_FALSE(seen.empty());
  // seen is in order of arrival, so the last entry is the request of the check just made, the only
  // one sent with this header.
  EXPECT_EQ(seen.back().get_header_value("X-Channel"), "stable");
}

TEST(UpdaterCheck, BadManifestsAreErrors) {
  struct Case {
    std::string name;
    std::string body;
    std::string error_part;
  };
  // A complete platform entry, so in the row that uses it nothing is wrong except that it belongs
  // to another platform.
  const std::string pkg = R"({"url":"http://127.0.0.1:1/p","signature":"s"})";
  // Each body breaks one rule, starting with the JSON itself and ending with the address of the
  // package. In the last row the fixture permits loopback http, and the package is refused because
  // its host is not a loopback one.
  const Case cases[] = {
      {"not JSON", "<html>", "not valid JSON"},
      {"not an object", "[1]", "expected a JSON object"},
      {"no version", R"({"platforms":{}})", "`version` is missing"},
      {"version not semantic", R"({"version":"3.4","platforms":{}})", "is not a semantic version"},
      {"no platforms", R"({"version":"3.4.0"})", "`platforms` is missing"},
      {"platform without signature", R"({"version":"3.4.0","platforms":{"linux-x86_64":{"url":"x"}}})",
       "platform `linux-x86_64` needs"},
      {"notes not a text", R"({"version":"3.4.0","notes":5,"platforms":{}})", "`notes` is not a text"},
      {"newer but not for this platform", R"({"version":"3.4.0","platforms":{"windows-x86_64":)" + pkg + "}}",
       "has no package for linux-x86_64"},
      {"package not over https",
       R"({"version":"3.4.0","platforms":{"linux-x86_64":{"url":"http://pkgs.example/p","signature":"s"}}})",
       "updates are fetched over https only"},
  };
  Fixture f;
  Updater updater(f.config(), f.public_key());
  // One Updater serves all rows and each round replaces the reply, so a failed check must leave
  // nothing behind that changes the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.server.serve("/quorvel/version-v3.json", Reply{200, c.body, {}});
    auto result = updater.check({});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
}

TEST(UpdaterCheck, TheFirstEndpointThatAnswersWins) {
  Fixture f;
  auto config = f.config();
  // The first address answers 404, the second offers 3.5.0 and the third 9.0.0. Getting 3.5.0
  // shows that a failure moves on to the next address and that the first good answer ends the
  // search; looking for the highest version would give 9.0.0.
  config.endpoints = {f.server.url("/missing.json"), f.server.url("/quorvel/version-v3.json"),
                      f.server.url("/never.json")};
  f.server.serve_json("/quorvel/version-v3.json", manifest_for("3.5.0", f.server.url("/p"), "sig"));
  f.server.serve_json("/never.json", manifest_for("9.0.0", f.server.url("/p"), "sig"));
  Updater updater(config, f.public_key());
  auto result = updater.check({});
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "3.5.0");

  // Nobody answers: the last failure is named.
  config.endpoints = {f.server.url("/missing.json")};
  auto none = Updater(config, f.public_key()).check({});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("no update endpoint answered"), std::string::npos) << none.error();
  EXPECT_NE(none.error().find("HTTP status 404"), std::string::npos) << none.error();

  // A slow server is given up after the time-out.
  f.server.serve("/slow.json", Reply{200, "{}", std::chrono::milliseconds(1000)});
  config.endpoints = {f.server.url("/slow.json")};
  // The reply is held back for 1000 ms and the limit is 200 ms, which leaves ample room on a busy
  // machine.
  auto slow = Updater(config, f.public_key()).check(check_options(200));
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
}

TEST(UpdaterCheck, PlainHttpIsRefusedWithoutTheLoopbackFlag) {
  Fixture f;
  f.server.serve_json("/quorvel/version-v3.json", manifest_for("3.4.0", f.server.url("/p"), "sig"));
  auto config = f.config();
  config.allow_loopback_http = false;
  auto result = Updater(config, f.public_key()).check({});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("updates are fetched over https only"), std::string::npos) << result.error();
  // The refusal comes from looking at the address alone, before a connection is opened.
  EXPECT_TRUE(f.server.seen().empty());
}

TEST(UpdaterCheck, TheEndpointOverrideAloneIsUsedAndMayBeLoopbackHttp) {
  Fixture f;
  f.offer(f.key.signature_base64(f.package));
  // No server stands behind the reserved `.example` name. If the built-in address were used as
  // well as or in place of the override, the check below could not find its manifest there.
  const Json block{{"endpoints", {"https://download.example/quorvel/version-v3.json"}},
                   {"pubkey", f.key.public_key_base64()}};
  const std::string local = f.server.url("/quorvel/version-v3.json");

  quorvel::testing::FakeEnvironment env;
  // A variable that is not set and one that holds only blanks both mean that there is no override.
  // Blanks and line ends around a real address are cut off, as the third value shows.
  EXPECT_EQ(updater_endpoint_override(env), std::nullopt);
  env.vars["QUORVEL_UPDATER_ENDPOINT"] = " \t ";
  EXPECT_EQ(updater_endpoint_override(env), std::nullopt);
  env.vars["QUORVEL_UPDATER_ENDPOINT"] = "  " + local + "\n";
  ASSERT_EQ(updater_endpoint_override(env), local);

  // Plain http to any other host is refused and leaves the configuration as it was.
  for (std::string_view refused : {"http://updates.example/version.json", "http://127.0.0.1.example/v.json",
                                   "ftp://127.0.0.1/v.json", "file:///tmp/v.json"}) {
    SCOPED_TRACE(refused);
    // The configuration is built anew for each address, so what an earlier round did cannot hide a
    // change. The host 127.0.0.1.example begins like a loopback address but is a different host,
    // so the whole host has to be compared.
    auto config = updater_config_from_block(block, "3.3.2", f.temp / "updates");
    ASSERT_TRUE(config) << config.error();
    auto used = use_updater_endpoint(*config, std::string(refused));
    ASSERT_FALSE(used);
    EXPECT_NE(used.error().find("neither https nor http to a loopback host"), std::string::npos) << used.error();
    EXPECT_EQ(config->endpoints, std::vector<std::string>{"https://download.example/quorvel/version-v3.json"});
    EXPECT_FALSE(config->allow_loopback_http);
  }

  // The local server replaces the built-in endpoint; manifest and package both come over http.
  auto config = updater_config_from_block(block, "3.3.2", f.temp / "updates");
  ASSERT_TRUE(config) << config.error();
  // The block was read without permission for loopback http. The override replaces the list of
  // endpoints and also turns that permission on, without which the package address from the
  // manifest would be refused later.
  ASSERT_TRUE(use_updater_endpoint(*config, *updater_endpoint_override(env)));
  EXPECT_EQ(config->endpoints, std::vector<std::string>{local});
  ShellHarness h;
  ASSERT_TRUE(register_updater_commands(h.core, *config));
  auto offer = h.call("main", "plugin:updater|check", Json::object());
  ASSERT_TRUE(offer.ok) << offer.json;
  EXPECT_EQ(Json::parse(offer.json)["version"], "3.4.0");
  auto installed = h.call("main", "plugin:updater|download_and_install", Json{{"rid", Json::parse(offer.json)["rid"]}});
  // The call fails although the package was saved. This build does not install anything itself; it
  // stores the verified file and tells the user through the error text, so the file's contents are
  // checked separately.
  ASSERT_FALSE(installed.ok);
  EXPECT_NE(installed.json.find("install it by hand"), std::string::npos) << installed.json;
  EXPECT_EQ(read_text(f.temp / "updates" / "quorvel_3.4.0_amd64.AppImage"), f.package);

  // Signatures are checked as before: a package signed by another key is not saved.
  SigningKey stranger;
  f.offer(stranger.signature_base64(f.package));
  // Clears away the package saved above; otherwise nothing_saved at the end would find the earlier
  // file.
  std::filesystem::remove_all(f.temp / "updates");
  // The signature comes with the manifest, so a new check is needed before the download can meet
  // the new one.
  offer = h.call("main", "plugin:updater|check", Json::object());
  ASSERT_TRUE(offer.ok) << offer.json;
  installed = h.call("main", "plugin:updater|download_and_install", Json{{"rid", Json::parse(offer.json)["rid"]}});
  ASSERT_FALSE(installed.ok);
  EXPECT_NE(installed.json.find("signature does not verify"), std::string::npos) << installed.json;
  EXPECT_TRUE(f.nothing_saved());
}

// ---- download and install through the shell ---------------------------------------------------------

struct ShellUpdater {
  // Events for `main` are collected by a sink attached directly to the bus. No window is created,
  // as the updater commands need only the caller's label.
  explicit ShellUpdater(Fixture& fixture) : f(fixture) {
    EXPECT_TRUE(register_updater_commands(h.core, f.config()));
    h.core.events().attach("main", [this](const EventDelivery& d) {
      std::scoped_lock lock(mutex);
      deliveries.push_back(d);
    });
  }
  Json call_ok(const std::string& command, Json args) {
    auto answer = h.call("main", command, std::move(args));
    // An ASSERT would have to return without a value, which a function that returns Json cannot
    // do. A failed call is reported here, and the test goes on with whatever the answer holds.
    EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
    return Json::parse(answer.json);
  }
  std::string call_error(const std::string& command, Json args) {
    auto answer = h.call("main", command, std::move(args));
    EXPECT_FALSE(answer.ok) << command << ": " << answer.json;
    // Errors arrive as JSON texts. Decoding them lets the tests compare plain sentences and paths
    // without escapes.
    return Json::parse(answer.json).get<std::string>();
  }
  std::vector<EventDelivery> events() {
    std::scoped_lock lock(mutex);
    return deliveries;
  }

  Fixture& f;
  ShellHarness h;
  std::mutex mutex;
  std::vector<EventDelivery> deliveries;
};

TEST(UpdaterDownload, AVerifiedPackageIsSavedAndNamedForInstallingByHand) {
  Fixture f;
  f.offer(f.key.signature_base64(f.package));
  ShellUpdater s(f);

  // The inner lists are written as Json::array on purpose: plain braces around a pair of two texts
  // would be read as an object with one member, and the command takes a list of pairs.
  const Json offer = s.call_ok("plugin:updater|check",
                               Json{{"timeout", 10000}, {"headers", Json::array({Json::array({"X-Test", "1"})})}});
  ASSERT_TRUE(offer.is_object());
  // The answer is a resource id for the downloaded bytes, not the bytes themselves; they stay in
  // the program until install names both ids. The channel text ends in 42, the callback number
  // every event must carry.
  const Json bytes_rid =
      s.call_ok("plugin:updater|download", Json{{"rid", offer["rid"]}, {"onEvent", "__CHANNEL__:42"}});
  ASSERT_TRUE(bytes_rid.is_number_unsigned());
  // The check's headers go with the download.
  EXPECT_EQ(f.server.seen().back().get_header_value("X-Test"), "1");

  // Started with the length, pieces that add up to it, then Finished; all on callback 42.
  const auto events = s.events();
  // The least that can arrive is the start, one piece and the end.
  ASSERT_GE(events.size(), 3u);
  std::uint64_t received = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].handler, 42u);
    const Json& e = events[i].payload;
    if (i == 0) {
      EXPECT_EQ(e, (Json{{"event", "Started"}, {"data", {{"contentLength", f.package.size()}}}}));
    } else if (i + 1 == events.size()) {
      EXPECT_EQ(e, (Json{{"event", "Finished"}}));
    } else {
      EXPECT_EQ(e["event"], "Progress");
      received += e["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  // The piece sizes must add up to the full length, so no piece is missing from the progress or
  // counted twice.
  EXPECT_EQ(received, f.package.size());
  EXPECT_TRUE(f.nothing_saved());  // downloading installs nothing

  const auto saved = f.temp / "updates" / "quorvel_3.4.0_amd64.AppImage";
  // install saves the file under the name it has in the package address and then answers with an
  // error. The full path is part of the text, because the user has to find the file.
  const std::string error =
      s.call_error("plugin:updater|install", Json{{"rid", offer["rid"]}, {"bytesRid", bytes_rid}});
  EXPECT_NE(error.find(saved.string()), std::string::npos) << error;
  EXPECT_NE(error.find("install it by hand"), std::string::npos) << error;
  EXPECT_EQ(read_text(saved), f.package);

  // The bytes were handed over; installing them again needs a new download.
  EXPECT_NE(s.call_error("plugin:updater|install", Json{{"rid", offer["rid"]}, {"bytesRid", bytes_rid}})
                .find("download the update first"),
            std::string::npos);
}

TEST(UpdaterDownload, DownloadAndInstallSavesOnlyAVerifiedPackage) {
  SigningKey stranger;
  // The signature is a function of the fixture, because each row gets a new fixture with a new key
  // and the signature has to be made with that key.
  struct Case {
    std::string name;
    std::function<std::string(const Fixture&)> signature;
    std::string error_part;  // empty: verifies
  };
  // The tampered row signs the package with one byte added, while the server sends it without. The
  // wrong-id row is signed by a stranger whose random id differs, so the error can name the key.
  // In the last row the manifest holds Base64 that is no signature file, which gives a different
  // message: it cannot be read, as opposed to does not verify.
  const Case cases[] = {
      {"signed by the trusted key", [](const Fixture& f) { return f.key.signature_base64(f.package); }, ""},
      {"legacy signature", [](const Fixture& f) { return f.key.signature_base64(f.package, legacy_signature()); }, ""},
      {"tampered bytes", [](const Fixture& f) { return f.key.signature_base64(f.package + "x"); },
       "the update package's signature does not verify"},
      {"wrong key id", [&](const Fixture& f) { return stranger.signature_base64(f.package); },
       "the update package's signature does not verify: it was made with key"},
      {"bad global signature",
       [](const Fixture& f) { return f.key.signature_base64(f.package, showing_comment("timestamp:1\tfile:x")); },
       "its trusted comment is not signed"},
      {"unreadable signature", [](const Fixture&) { return std::string("bm90IGEgc2lnbmF0dXJl"); },
       "the update package's signature cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row means an empty directory, so a file saved in an earlier row
    // cannot be mistaken for this one's.
    Fixture f;
    f.offer(c.signature(f));
    ShellUpdater s(f);
    const Json offer = s.call_ok("plugin:updater|check", Json::object());
    ASSERT_TRUE(offer.is_object());
    const std::string error = s.call_error("plugin:updater|download_and_install", Json{{"rid", offer["rid"]}});
    if (c.error_part.empty()) {
      // Success is an error text here too. What separates it from a refusal is the wording and the
      // saved file.
      EXPECT_NE(error.find("install it by hand"), std::string::npos) << error;
      EXPECT_EQ(read_text(f.temp / "updates" / "quorvel_3.4.0_amd64.AppImage"), f.package);
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
      EXPECT_TRUE(f.nothing_saved());
    }
    EXPECT_TRUE(s.events().empty());  // no channel given, no events
  }
}

TEST(UpdaterDownload, ArgumentsAndResourceIdsAreChecked) {
  Fixture f;
  f.offer(f.key.signature_base64(f.package));
  ShellUpdater s(f);
  // No check has been made yet in this harness, so no id has been given out. An unknown id and a
  // missing one get different messages: the first asks for a check, the second names the bad
  // argument.
  EXPECT_EQ(s.call_error("plugin:updater|download", Json{{"rid", 99}}),
            "no update with resource id 99: check for updates first");
  EXPECT_EQ(s.call_error("plugin:updater|download", Json::object()), "invalid args `rid`: expected a resource id");
  EXPECT_EQ(s.call_error("plugin:updater|check", Json{{"headers", Json{{"X-A", "1"}}}}),
            "invalid args `headers`: expected a list of [name, value] pairs");
  // The value contains a line break followed by what looks like another header. It is refused
  // whole; sent as it stands, it would reach the server as two headers.
  EXPECT_EQ(s.call_error("plugin:updater|check", Json{{"headers", Json::array({Json::array({"X-A", "1\r\nX-B: 2"})})}}),
            "invalid value for header `X-A`");
  // The upper limit of 86400000 ms is 24 hours. A negative number has to be refused before it is
  // stored, since timeout_ms is unsigned and would turn it into a huge value.
  EXPECT_EQ(s.call_error("plugin:updater|check", Json{{"timeout", -5}}),
            "invalid args `timeout`: expected milliseconds between 1 and 86400000");

  const Json offer = s.call_ok("plugin:updater|check", Json::object());
  // The resource id is valid this time, so the channel is the only thing left to object to.
  EXPECT_EQ(s.call_error("plugin:updater|download", Json{{"rid", offer["rid"]}, {"onEvent", "nope"}}),
            "invalid args `onEvent`: expected a channel");
  // Bytes of one offer are not installed under another.
  const Json bytes = s.call_ok("plugin:updater|download", Json{{"rid", offer["rid"]}, {"onEvent", 7}});
  // A second check of the same manifest gives a new offer with an id of its own. The package is
  // identical, yet the bytes stay tied to the offer they were downloaded for, and so to the
  // signature they were checked against.
  const Json second = s.call_ok("plugin:updater|check", Json::object());
  EXPECT_EQ(s.call_error("plugin:updater|install", Json{{"rid", second["rid"]}, {"bytesRid", bytes}}),
            "the downloaded package belongs to another update");
  EXPECT_TRUE(f.nothing_saved());
}

TEST(UpdaterDownload, ASaveFailureIsNamed) {
  Fixture f;
  f.offer(f.key.signature_base64(f.package));
  // Puts a plain file where the download directory belongs, so the directory cannot be made. This
  // works even for a user whom file permissions would not stop.
  quorvel::testing::write_text(f.temp / "updates", "a file where the directory should be");
  ShellUpdater s(f);
  const Json offer = s.call_ok("plugin:updater|check", Json::object());
  // The package and its signature are good, so the failure can come only from saving.
  const std::string error = s.call_error("plugin:updater|download_and_install", Json{{"rid", offer["rid"]}});
  EXPECT_NE(error.find("could not be saved to"), std::string::npos) << error;
}

TEST(UpdaterShell, TheCommandsPassTheWindowPermissionTable) {
  Fixture f;
  f.server.serve_json("/quorvel/version-v3.json", Json{{"version", "3.3.2"}, {"platforms", Json::object()}});
  // Uses the application's real permission tables in place of the harness's allow-all check. The
  // lambda shares ownership, so the tables live as long as the core keeps the check.
  auto authority = std::make_shared<context::PermissionAuthority>(context::build_permission_manifests(),
                                                                  context::build_resolved_permissions());
  ShellHarness h([authority](std::string_view label, std::string_view command) {
    return authority->check(label, command).has_value();
  });
  ASSERT_TRUE(register_updater_commands(h.core, f.config()));
  for (std::string label : {"main", "project-workspace-3"}) {
    SCOPED_TRACE(label);
    // The manifest names the running version, so a permitted call answers null: the check ran and
    // found nothing newer.
    EXPECT_EQ(h.call(label, "plugin:updater|check"), (InvokeAnswer{true, "null"}));
  }
  // Labels of the program's other windows. A window added to the program without the updater
  // permission belongs in this list; one that may update belongs in the list above.
  for (std::string label : {"video-player-1", "image-preview-2", "credits-detail", "recharge", "customer-service"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(h.call(label, "plugin:updater|check"),
              (InvokeAnswer{false, commands::json_string_text("Command plugin:updater|check not allowed by ACL")}));
  }
}

}  // namespace
}  // namespace quorvel::shell
