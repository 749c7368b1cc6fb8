#pragma once
// The page side of the shell: the script that gives every page the internals object
// `window.__QUORVEL_INTERNALS__` (invoke, callbacks, file URLs, window metadata). Both front
// doors install it before the page's own scripts; only the transport differs.
#include <string>

namespace quorvel::shell {

struct PageApiConfig {
  enum class Transport { WebKit, Bridge };
  Transport transport = Transport::WebKit;
  // Bridge only: the path of the window's WebSocket (invokes, answers, events).
  std::string socket_path;
  // Prefix of local-file URLs; the percent-encoded absolute path is appended.
  std::string file_base = "asset://localhost/";
  // Desktop only: the window's label, known to the native side from the web view itself.
  std::string label;
};

std::string page_api_script(const PageApiConfig& config);

// The WebKit message handler name the desktop page posts invokes to.
inline constexpr const char* kWebKitIpcHandler = "quorvelIpc";

}  // namespace quorvel::shell
