#include "platform/gtk/opener_gio.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fakes/temp_dir.hpp"

namespace quorvel::platform::gtk {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;

TEST(GioOpenerDecisions, OnlyWebMailAndPhoneLinksLeaveTheProgram) {
  struct Case {
    std::string_view url;
    bool accepted;
  };
  constexpr Case cases[] = {
      {"https://example.com/page?q=1", true},
      {"http://example.com", true},
      {"HTTPS://example.com", true},  // schemes are case-insensitive
      {"mailto:someone@example.com", true},
      {"TEL:+86-10-1234", true},
      {"mailto:", false},
      {"http:example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"example.com", false},
      {"https://", false},
      {"https://example.com/\nrm", false},
      {"https://example.com/\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = check_web_url(c.url);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (checked) {
      EXPECT_EQ(*checked, c.url);
    }
  }
}

TEST(GioOpenerDecisions, RunnableFilesAreShownInTheirFolder) {
  using Kind = PathFacts::Kind;
  struct Case {
    PathFacts facts;
    std::initializer_list<std::string_view> names;
    PathOpening expected;
  };
  const Case cases[] = {
      {{Kind::Directory, true, false}, {"assets"}, PathOpening::OpenItself},
      {{Kind::Directory, false, false}, {"odd.desktop"}, PathOpening::OpenItself},
      {{Kind::RegularFile, false, false}, {"clip.mp4"}, PathOpening::OpenItself},
      {{Kind::RegularFile, true, false}, {"clip.mp4"}, PathOpening::ShowContainingFolder},
      {{Kind::RegularFile, false, true}, {"setup.exe"}, PathOpening::ShowContainingFolder},
      {{Kind::RegularFile, false, false}, {"app.desktop"}, PathOpening::ShowContainingFolder},
      {{Kind::RegularFile, false, false}, {"APP.DESKTOP"}, PathOpening::ShowContainingFolder},
      // A link with a harmless name pointing at a launcher.
      {{Kind::RegularFile, false, false}, {"notes.txt", "evil.desktop"}, PathOpening::ShowContainingFolder},
      {{Kind::Other, false, false}, {"fifo"}, PathOpening::ShowContainingFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.names.begin());
    EXPECT_EQ(decide_path_opening(c.facts, c.names), c.expected);
  }
}

TEST(GioOpenerDecisions, RunnableContentTypes) {
  struct Case {
    std::string_view type;
    bool runnable;
  };
  constexpr Case cases[] = {
      {"application/x-desktop", true},
      {"application/x-shellscript", true},
      {"application/x-csh", true},  // a kind of shell script
      {"application/x-executable", true},
      {"application/x-ms-dos-executable", true},
      {"application/json", false},  // a descendant of x-executable through JavaScript
      {"text/x-python", false},
      {"text/plain", false},
      {"image/png", false},
      {"video/mp4", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(is_runnable_content_type(c.type), c.runnable);
  }
}

// A desktop of our own: fake handlers for web links, folders and text files, each recording the
// argument it was started with. GIO reads these locations once, so they are set up once, before
// the first launch in this program.
class FakeDesktop {
 public:
  static FakeDesktop& get() {
    static FakeDesktop desktop;
    return desktop;
  }

  fs::path dir(std::string_view name) const { return root_ / "files" / name; }

  // Waits for a line the handler named `handler` wrote; the launch is asynchronous.
  std::optional<std::string> wait_for(std::string_view handler, std::size_t occurrence = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = read_text(record_);
      std::size_t seen = 0;
      std::size_t start = 0;
      while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string_view line(text.data() + start, end - start);
        if (line.starts_with(handler) && line.size() > handler.size() && line[handler.size()] == ' ' &&
            ++seen == occurrence) {
          return std::string(line.substr(handler.size() + 1));
        }
        start = end + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  std::string record() const { return read_text(record_); }

 private:
  FakeDesktop() {
    const auto script = root_ / "record.sh";
    write_text(script, "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '" + record_.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto data = root_ / "data";
    const auto config = root_ / "config";
    auto desktop_file = [&](std::string_view id, std::string_view mime) {
      write_text(data / "applications" / (std::string(id) + ".desktop"),
                 "[Desktop Entry]\nType=Application\nName=" + std::string(id) + "\nExec=" + script.string() + " " +
                     std::string(id) + " %u\nMimeType=" + std::string(mime) + ";\n");
    };
    desktop_file("fake-browser", "x-scheme-handler/http;x-scheme-handler/https");
    desktop_file("fake-files", "inode/directory");
    desktop_file("fake-editor", "text/plain");
    write_text(config / "mimeapps.list",
               "[Default Applications]\n"
               "x-scheme-handler/http=fake-browser.desktop\n"
               "x-scheme-handler/https=fake-browser.desktop\n"
               "inode/directory=fake-files.desktop\n"
               "text/plain=fake-editor.desktop\n");
    fs::create_directories(root_ / "files");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Only our handlers: no system-wide default may win, and no real program is ever started.
    // The system's MIME database stays visible, for content types.
    const auto system_data = root_ / "system-data";
    fs::create_directories(system_data);
    fs::create_directory_symlink("/usr/share/mime", system_data / "mime");
    setenv("XDG_DATA_DIRS", system_data.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "no-system-config").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  TempDir temp_{"qv-opener"};
  fs::path root_ = temp_.path();
  fs::path record_ = root_ / "record.txt";
};

// GLib reads the XDG variables once, so the fake desktop is in place before any test runs.
class FakeDesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FakeDesktop::get(); }
};
const auto* const kFakeDesktop = ::testing::AddGlobalTestEnvironment(new FakeDesktopEnvironment);

TEST(GioOpenerLaunch, WebLinksGoToTheDefaultBrowserAsOneArgument) {
  auto& desktop = FakeDesktop::get();
  GioOpener opener;
  // Characters a shell would act on arrive untouched, as one argument.
  const std::string url = "https://example.com/a;b?x=$(touch owned)&y='z'";
  ASSERT_TRUE(opener.open_url(url).has_value());
  EXPECT_EQ(desktop.wait_for("fake-browser"), url);

  auto refused = opener.open_url("file:///etc/passwd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "only http, https, mailto and tel links can be opened");
}

TEST(GioOpenerLaunch, PathsOpenAsFileUrisAndProgramsOnlyShowTheirFolder) {
  auto& desktop = FakeDesktop::get();
  GioOpener opener;
  const auto folder = desktop.dir("Project A");
  fs::create_directories(folder);
  write_text(folder / "notes.txt", "plain text\n");
  write_text(folder / "tool.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  fs::permissions(folder / "tool.sh", fs::perms::owner_all);
  write_text(folder / "launcher.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n");

  // The file URI goes to GIO; for a local file it hands the handler's %u the plain path.
  const std::string folder_arg = folder.string();

  ASSERT_TRUE(opener.open_path(folder).has_value());
  EXPECT_EQ(desktop.wait_for("fake-files", 1), folder_arg);

  ASSERT_TRUE(opener.open_path(folder / "notes.txt").has_value());
  EXPECT_EQ(desktop.wait_for("fake-editor", 1), (folder / "notes.txt").string());

  ASSERT_TRUE(opener.open_path(folder / "tool.sh").has_value());
  EXPECT_EQ(desktop.wait_for("fake-files", 2), folder_arg);
  ASSERT_TRUE(opener.open_path(folder / "launcher.desktop").has_value());
  EXPECT_EQ(desktop.wait_for("fake-files", 3), folder_arg);
  EXPECT_FALSE(fs::exists(folder / "ran"));
}

TEST(GioOpenerLaunch, AMissingPathFailsWithTheSystemsReason) {
  auto& desktop = FakeDesktop::get();
  GioOpener opener;
  const auto missing = desktop.dir("nowhere") / "gone.mp4";
  auto opened = opener.open_path(missing);
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find(missing.string()), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("No such file or directory"), std::string::npos) << opened.error();
  EXPECT_EQ(desktop.record().find("gone.mp4"), std::string::npos);
}

TEST(GioOpenerLaunch, NoHandlerIsAnErrorNotASilentSuccess) {
  auto& desktop = FakeDesktop::get();
  GioOpener opener;
  const auto picture = desktop.dir("picture.png");
  // PNG signature: no handler is registered for images on this fake desktop.
  write_text(picture, std::string("\x89PNG\r\n\x1a\n", 8));
  auto opened = opener.open_path(picture);
  ASSERT_FALSE(opened.has_value());
  // The failure names what could not be shown, so the user can go there.
  EXPECT_TRUE(opened.error().starts_with(picture.string() + ": ")) << opened.error();
  EXPECT_GT(opened.error().size(), picture.string().size() + 2) << opened.error();
}

}  // namespace
}  // namespace quorvel::platform::gtk
