#include "platform/gtk/opener_gio.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include "core/ascii.hpp"
#include "core/log.hpp"

namespace quorvel::platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::opener";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<char, GFree>;
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::string error_text(const ErrorPtr& error, std::string_view fallback) {
  return error && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

// Hands the URI to the default handler for its scheme or content type. Synchronous: returns when
// the handler has been started (or activated over D-Bus), not when it is done.
std::expected<void, std::string> launch_default_for_uri(const char* uri) {
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &raw);
  ErrorPtr error(raw);
  if (launched == FALSE) return std::unexpected(error_text(error, "no application could open it"));
  return {};
}

// Follows links. The content type is sniffed from the data when the name does not settle it.
std::string sniffed_content_type(const std::filesystem::path& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<GFileInfo, GObjectUnref> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info) return {};
  const char* type = g_file_info_get_content_type(info.get());
  return type != nullptr ? std::string(type) : std::string();
}

}  // namespace

std::expected<std::string, std::string> check_web_url(std::string_view url) {
  // Mail and phone links go to the mail client or dialer, which only compose; nothing runs.
  const auto colon = url.find(':');
  const auto scheme = colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
  const bool web = ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
  if (!web && !ascii_iequals(scheme, "mailto") && !ascii_iequals(scheme, "tel")) {
    return std::unexpected(std::string("only http, https, mailto and tel links can be opened"));
  }
  if (web && !url.substr(colon).starts_with("://")) return std::unexpected(std::string("the link names no host"));
  if (url.size() == colon + (web ? 3 : 1)) {
    return std::unexpected(std::string(web ? "the link names no host" : "the link names no address"));
  }
  // A control character is never part of an address; a handler might read it as the end of one.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    return std::unexpected(std::string("the link contains control characters"));
  }
  return std::string(url);
}

bool is_runnable_content_type(std::string_view content_type) {
  if (content_type.empty()) return false;
  const std::string type(content_type);
  // These and their subtypes (application/x-csh is a shell script, for instance).
  static constexpr std::array kRunnableFamilies = {
      "application/x-desktop",      "application/x-ms-dos-executable", "application/x-msi",
      "application/x-shellscript",  "application/vnd.appimage",        "application/x-iso9660-appimage",
      "application/x-java-archive",
  };
  // These exactly: application/x-executable is also the parent of every script language, JSON
  // included, and documents of those kinds must still open in their editor.
  static constexpr std::array kRunnableExact = {
      "application/x-executable", "application/x-pie-executable",
      "application/x-sharedlib",  "application/vnd.microsoft.portable-executable",
      "application/x-msdownload",
  };
  for (const char* family : kRunnableFamilies) {
    if (g_content_type_is_a(type.c_str(), family) != FALSE) return true;
  }
  for (const char* exact : kRunnableExact) {
    if (g_content_type_equals(type.c_str(), exact) != FALSE) return true;
  }
  return false;
}

PathOpening decide_path_opening(const PathFacts& facts, std::initializer_list<std::string_view> file_names) {
  switch (facts.kind) {
    case PathFacts::Kind::Directory:
      return PathOpening::OpenItself;
    case PathFacts::Kind::Other:
      // A pipe or device would hang or feed the handler; the folder view is harmless.
      return PathOpening::ShowContainingFolder;
    case PathFacts::Kind::RegularFile:
      break;
  }
  if (facts.executable || facts.runnable_content) return PathOpening::ShowContainingFolder;
  for (auto name : file_names) {
    if (iends_with_ascii(name, ".desktop")) return PathOpening::ShowContainingFolder;
  }
  return PathOpening::OpenItself;
}

std::expected<void, std::string> GioOpener::open_url(std::string_view url) {
  auto address = check_web_url(url);
  if (!address) return std::unexpected(std::move(address).error());
  if (auto launched = launch_default_for_uri(address->c_str()); !launched) return launched;
  // The scheme only: the address itself may carry personal data.
  log::info(kLogTarget, "opened a {} link", ascii_lower(url.substr(0, url.find(':'))));
  return {};
}

std::expected<void, std::string> GioOpener::open_path(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  auto existing = existing_path_to_open(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  const fs::path& absolute = existing->absolute;
  const fs::file_status status = existing->status;
  std::error_code ec;

  PathFacts facts;
  if (fs::is_directory(status)) {
    facts.kind = PathFacts::Kind::Directory;
  } else if (fs::is_regular_file(status)) {
    facts.kind = PathFacts::Kind::RegularFile;
    constexpr auto kAnyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    facts.executable = (status.permissions() & kAnyExec) != fs::perms::none;
    facts.runnable_content = is_runnable_content_type(sniffed_content_type(absolute));
  } else {
    facts.kind = PathFacts::Kind::Other;
  }
  const fs::path resolved = fs::canonical(absolute, ec);
  const std::string own_name = absolute.filename().string();
  const std::string resolved_name = ec ? own_name : resolved.filename().string();

  fs::path target = absolute;
  if (decide_path_opening(facts, {own_name, resolved_name}) == PathOpening::ShowContainingFolder) {
    target = absolute.parent_path();
    log::info(kLogTarget, "showing the folder of {} instead of running it", absolute.string());
  }

  GError* raw = nullptr;
  CharPtr uri(g_filename_to_uri(target.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (!uri) return std::unexpected(fmt::format("{}: {}", target.string(), error_text(error, "not a valid file name")));
  // Nothing could show it: the failure names what was to be shown, so the user can go there.
  if (auto launched = launch_default_for_uri(uri.get()); !launched)
    return std::unexpected(fmt::format("{}: {}", target.string(), launched.error()));
  log::info(kLogTarget, "opened {}", target.string());
  return {};
}

}  // namespace quorvel::platform::gtk
