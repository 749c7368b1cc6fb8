#pragma once
// The update feed the fake serves: a release manifest for 3.4.0 and its package, signed with a
// key made when the fake starts. That key is never the one a build trusts, so a studio pointed
// at this feed finds the update and then refuses the package's signature.
#include <string>

#include "core/json.hpp"

namespace quorvel::testing {

struct UpdateFeed {
  std::string version;          // "3.4.0"
  std::string package_name;     // the file name under /update/
  std::string package;          // the package bytes
  std::string signature_file;   // the signature file's text (four lines)
  std::string public_key_file;  // the signing key's public-key file text (two lines)
  std::string key_id;           // upper-case hex, as the key file's comment writes it
};

// Makes the package and signs it with a fresh Ed25519 key; throws when OpenSSL cannot.
UpdateFeed make_update_feed();

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// The manifest, its package address under `base_url`.
Json update_manifest(const UpdateFeed& feed, const std::string& base_url);

}  // namespace quorvel::testing
