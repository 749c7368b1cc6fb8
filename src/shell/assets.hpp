#pragma once
// The embedded front end as the shell serves it: path -> bytes, the MIME type, and the content
// security policy on HTML documents. The assets themselves come through AssetSource, so the
// shell does not care where the table lives.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell {

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The decompressed bytes of the asset at an absolute path ("/index.html"), or nullopt.
  virtual std::optional<std::string> find(std::string_view path) const = 0;
  // The policy sent with the HTML document at `path`, script hashes included.
  virtual std::string content_security_policy(std::string_view path) const = 0;
};

// A minimal front end: a page that says the interface is not in this build. It uses the page
// interface like the real one, so the windows, invokes and events can be exercised without it.
class BuiltinAssetSource final : public AssetSource {
 public:
  BuiltinAssetSource();
  std::optional<std::string> find(std::string_view path) const override;
  std::string content_security_policy(std::string_view path) const override;
  // Replaces or adds a file (tests and the end-to-end page).
  void put(std::string path, std::string bytes);

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// The policy of the application's pages; `ipc_origin` is admitted to connect-src beside "ipc:"
// (the plain-HTTP form of the IPC endpoint).
std::string default_content_security_policy(std::string_view ipc_origin);

// By extension, lower case; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::optional<std::string> csp;  // set on HTML documents
};

// Maps a request path (query and fragment already removed) to an asset: "" and "/" mean
// "/index.html". A path that is not in the table is a 404 with a short text body.
AssetResponse respond_asset(const AssetSource& source, std::string_view request_path);

}  // namespace quorvel::shell
