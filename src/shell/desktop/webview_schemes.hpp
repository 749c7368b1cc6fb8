#pragma once
// The two web view schemes of the desktop shell, registered once on the shared web context:
// quorvel-app://localhost/<path> answers the embedded assets, asset://localhost/<encoded path>
// local files under the shell's file scope. Only for the desktop front door's sources.
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/shell_core.hpp"

namespace quorvel::shell::desktop {

inline constexpr std::string_view kAppScheme = "quorvel-app";
inline constexpr std::string_view kFileScheme = "asset";

// Registers both schemes on the context, as secure and CORS-enabled. The core must outlive the
// context.
void register_shell_schemes(WebKitWebContext* context, shell::ShellCore& core);

// True while a request is being answered on a worker: the shell drains them before the core goes.
bool scheme_requests_pending();

}  // namespace quorvel::shell::desktop
