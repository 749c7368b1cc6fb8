// The bootstrap against a loopback resource server: the event sequences of each road, the
// download's faults, a failed update that keeps the working tools, and the tool status.
#include "resources/bootstrap.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "resources/download.hpp"
#include "resources/resource_server.hpp"

namespace quorvel::resources {

// GoogleTest finds this printer through the namespace of BootstrapProgress, so it has to stay
// outside the unnamed namespace below. It makes a failed comparison of event lists readable.
void PrintTo(const BootstrapProgress& p, std::ostream* os) {
  *os << "(" << p.name << ", " << p.phase << ", " << p.progress << ", " << p.message << ")";
}

namespace {

namespace fs = std::filesystem;
using quorvel::testing::read_text;
using quorvel::testing::ResourceServer;
using quorvel::testing::TempDir;
using quorvel::testing::working_package;
using quorvel::testing::write_text;
using P = BootstrapProgress;

// The expected events in English, each as name, phase, progress and message. Tests compare whole
// sequences of them, so a changed text or number in the bootstrap needs the same change here.
const P kStart{"Resource Updater", "checking", 0, "Checking local media tools"};
const P kUpdate{"tools.ffmpeg", "checking", 30, "FFmpeg update required"};
const P kDownload{"tools.ffmpeg", "downloading", 50, "Starting FFmpeg download"};
const P kExtract{"tools.ffmpeg", "extracting", 95, "Extracting FFmpeg"};
const P kVerify{"tools.ffmpeg", "verifying", 98, "Verifying FFmpeg"};
const P kCurrent{"tools.ffmpeg", "done", 90, "FFmpeg is already up to date"};
const P kDone{"Resource Updater", "done", 100, "Resource check complete"};
const std::optional<std::string> kEnglish = "en-US";

// Gives the lowercase form the manifest carries: two digits for each byte, so 10 becomes "0a" and
// the whole digest 64 characters.
std::string sha256_hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string out;
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    override_ui_language_for_testing(true);
    // With an empty PATH and the fixed directories switched off below, tools installed on the
    // machine stay invisible and only root_ can supply them. Tests that want the system's tools
    // set PATH again.
    env_.vars["PATH"] = "";
    options_.manifest_url = server_.url("/quorvel/version.json");
    options_.resource_root = root_.path();
    options_.tools.search_dirs = {root_.path()};
    // The options hold pointers into the fixture, so a test that changes env_ later changes what
    // the next run sees.
    options_.tools.env = &env_;
    options_.tools.limiter = &limiter_;
    options_.tools.cache = &cache_;
    options_.tools.search_fixed_dirs = false;
    options_.http.connect_timeout = std::chrono::milliseconds(2000);
    // Short, because the stalled download ends only when this time runs out.
    options_.http.idle_timeout = std::chrono::milliseconds(500);
    package_ = working_package();
    server_.set("/pkg/ffmpeg.zip", 200, package_);
  }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  // Replaces the manifest that the next run fetches. An empty sha leaves the key out, so no
  // checksum is compared, while an empty version is still written and serves as the case of a
  // missing version.
  void serve_manifest(std::string_view package_path, std::string_view sha = "", std::string_view version = "7.1") {
    Json entry = {{"version_linux", version}, {"url_linux", server_.url(package_path)}};
    if (!sha.empty()) entry["sha256_linux"] = sha;
    server_.set("/quorvel/version.json", 200, Json{{"version", "1"}, {"tools", {{"ffmpeg", entry}}}}.dump());
  }

  std::expected<BootstrapResult, std::string> run(Bootstrapper& b, std::optional<std::string> lang = kEnglish) {
    return b.run(options_, sink(), lang);
  }
  ProgressSink sink() {
    return [this](const P& p) { events_.push_back(p); };
  }
  // For tests that call bootstrap_ffmpeg directly, without a manifest or a Bootstrapper. They must
  // fill entry_ first, since the request only points to it. The values are given by position and
  // must follow the field order of DownloadRequest.
  DownloadRequest download_request() {
    DownloadRequest r{sink(), root_.path(), tool_dir(), &entry_, "linux", kEnglish, options_.http, &limiter_};
    return r;
  }
  fs::path tool_dir() const { return root_ / "tools" / "ffmpeg"; }
  bool download_dirs_left() const {
    std::error_code ec;
    // If temp does not exist, the error code form yields an empty range instead of throwing, and
    // the answer is false.
    for (const auto& e : fs::directory_iterator(root_ / "temp", ec))
      if (e.path().filename().string().starts_with("download_ffmpeg_")) return true;
    return false;
  }
  static std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // A missing folder gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The events with the per-chunk percentages taken out (checked apart: 50..94, ending at 94).
  std::vector<P> without_percentages() const {
    std::vector<P> out;
    // Progress alone cannot tell the events apart: a chunk reported at 0% also maps to 50, the
    // value of kDownload. The second condition catches that one by its message.
    for (const auto& p : events_)
      if (!(p.phase == "downloading" && p.progress != 50) &&
          !(p.phase == "downloading" && p.message.starts_with("Downloading...")))
        out.push_back(p);
    return out;
  }

  TempDir root_{"bootstrap"};
  ResourceServer server_;
  quorvel::testing::FakeEnvironment env_;
  media::MediaProcessLimiter limiter_{media::MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  media::MediaToolPathCache cache_;
  BootstrapOptions options_;
  std::string package_;
  ToolManifest entry_;
  std::vector<P> events_;
};

TEST_F(BootstrapTest, MissingPackageIsDownloadedInstalledAndRemembered) {
  // The real checksum is served here, so the run also shows that a matching one is accepted.
  serve_manifest("/pkg/ffmpeg.zip", sha256_hex(package_));
  Bootstrapper b;
  auto result = run(b);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->updated);
  EXPECT_EQ(result->ffmpeg, (tool_dir() / "bin" / "ffmpeg").string());
  EXPECT_EQ(result->ffprobe, (tool_dir() / "bin" / "ffprobe").string());
  EXPECT_EQ(without_percentages(), (std::vector<P>{kStart, kUpdate, kDownload, kExtract, kVerify, kDone}));
  std::vector<P> percentages;
  for (const auto& p : events_)
    if (p.phase == "downloading" && p.progress != 50) percentages.push_back(p);
  ASSERT_FALSE(percentages.empty());
  // The package is so small that both sizes round to 0.0 MB, though the percentage is exact.
  EXPECT_EQ(percentages.back(), (P{"tools.ffmpeg", "downloading", 94, "Downloading... 100% (0.0/0.0 MB)"}));
  EXPECT_FALSE(download_dirs_left());
  EXPECT_TRUE(fs::exists(tool_dir() / ".version.json"));

  // The second call answers from memory, in any language, without events.
  events_.clear();
  auto again = run(b, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *result);
  EXPECT_TRUE(events_.empty());

  // A new process with the package current and runnable: verification runs twice.
  Bootstrapper fresh;
  // The memory belongs to the Bootstrapper object, so a new one begins again at kStart and has to
  // find the installed package on disk.
  auto current = run(fresh);
  ASSERT_TRUE(current) << current.error();
  EXPECT_FALSE(current->updated);
  EXPECT_EQ(events_, (std::vector<P>{kStart, kCurrent, kVerify, kVerify, kDone}));
}

TEST_F(BootstrapTest, CurrentPackageThatFailsVerificationIsDownloadedAgain) {
  serve_manifest("/pkg/ffmpeg.zip");
  Bootstrapper first;
  ASSERT_TRUE(run(first));
  // The package is current and runs, but verification looks elsewhere and finds nothing.
  TempDir elsewhere{"bootstrap-elsewhere"};
  // Only the search moves. resource_root stays, so the version file written by the first run still
  // marks the package as current, and kCurrent is sent before verification fails.
  options_.tools.search_dirs = {elsewhere.path()};
  events_.clear();
  Bootstrapper b;
  auto r = run(b);
  ASSERT_FALSE(r);
  // The new download lands in root_ again, where the locator no longer looks, so the second
  // verification fails as well. The run then returns the locator's error instead of downloading a
  // third time, and there is no kDone.
  EXPECT_EQ(r.error(), media::locate_ffmpeg(options_.tools).error());
  const P redownload{"tools.ffmpeg", "checking", 35, "Local FFmpeg verification failed, redownloading"};
  EXPECT_EQ(without_percentages(),
            (std::vector<P>{kStart, kCurrent, kVerify, redownload, kDownload, kExtract, kVerify}));
}

TEST_F(BootstrapTest, TwoCallsTogetherShareOneRun) {
  serve_manifest("/pkg/ffmpeg.zip");
  Bootstrapper b;
  std::vector<P> first_events, second_events;
  auto first = std::async(std::launch::async, [&] {
    // Each sink writes only to its own vector, and both are read after get() has returned, so they
    // need no lock.
    return b.run(
        options_, [&](const P& p) { first_events.push_back(p); }, kEnglish);
  });
  auto second = std::async(std::launch::async, [&] {
    return b.run(
        options_, [&](const P& p) { second_events.push_back(p); }, kEnglish);
  });
  auto r1 = first.get();
  auto r2 = second.get();
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(*r1, *r2);
  // Exactly one of them worked and reported.
  EXPECT_TRUE(first_events.empty() != second_events.empty());
}

TEST_F(BootstrapTest, ManifestFaultsFallBackToLocalTools) {
  struct Case {
    int status;
    std::string body;
    std::string fault;
  };
  const Case cases[] = {
      {404, "", "Failed to fetch resource manifest: HTTP 404 Not Found"},
      {200, "{not json", "Failed to parse the resource manifest: "},
  };
  // Taken while PATH is still empty, because this error forms the tail of the joined text in both
  // cases.
  const std::string not_found = media::locate_ffmpeg(options_.tools).error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_.set("/quorvel/version.json", c.status, c.body);
    events_.clear();
    Bootstrapper b;
    auto none = run(b);
    ASSERT_FALSE(none);
    // The fetch text is the first placeholder of the joined text.
    EXPECT_TRUE(none.error().starts_with("Failed to fetch resource manifest: " + c.fault)) << none.error();
    EXPECT_TRUE(none.error().ends_with("; local media tools are also unavailable: " + not_found)) << none.error();
    EXPECT_EQ(events_, (std::vector<P>{kStart, kVerify}));
  }
  // With the system's tools on PATH the fallback answers, and nothing is remembered.
  env_.vars["PATH"] = "/usr/bin";
  events_.clear();
  Bootstrapper b;
  auto local = run(b);
  ASSERT_TRUE(local) << local.error();
  EXPECT_FALSE(local->updated);
  EXPECT_EQ(local->ffmpeg, "/usr/bin/ffmpeg");
  EXPECT_EQ(events_, (std::vector<P>{kStart, kVerify}));
  events_.clear();
  // The same Bootstrapper goes through all the steps again. A remembered answer would send no
  // events, and would keep the local tools even after the manifest became reachable.
  ASSERT_TRUE(run(b));
  EXPECT_EQ(events_, (std::vector<P>{kStart, kVerify}));
}

TEST_F(BootstrapTest, ChineseByDefault) {
  server_.set("/quorvel/version.json", 404, "");
  Bootstrapper b;
  // The fixture has set the UI language to English, yet a run without a language tag answers in
  // Chinese: the bootstrap follows the tag it is given, not the UI setting.
  auto none = run(b, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with(
      "获取资源版本清单失败: 获取资源版本清单失败: HTTP 404 Not Found；本地媒体工具也不可用: "))
      << none.error();
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front(), (P{"资源更新器", "checking", 0, "开始检查本地媒体工具"}));
}

TEST_F(BootstrapTest, UnparsableVersionFileRejectsWithoutDownload) {
  serve_manifest("/pkg/ffmpeg.zip");
  // Valid JSON of the wrong shape. A version file that cannot be read as a record ends the run
  // right after kStart, whereas a missing one leads to a download.
  write_text(tool_dir() / ".version.json", "[1]");
  Bootstrapper b;
  auto r = run(b);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to parse the local ffmpeg version file: ")) << r.error();
  EXPECT_EQ(events_, (std::vector<P>{kStart}));
}

TEST_F(BootstrapTest, DownloadFaultsReportAnErrorEventAndCleanUp) {
  // Only the short row asks for this body, and that transfer must fail, so the padding behind the
  // archive is never unpacked.
  server_.set("/pkg/big.zip", 200, package_ + std::string(256 * 1024, 'x'));
  struct Case {
    std::string path;
    std::string sha;
    std::string text;  // the start of the failure text
  };
  // The rows fail at different stages: at the response status, during the transfer by a short or a
  // stalled body, and after it by a checksum that does not match.
  const Case cases[] = {
      {"/pkg/missing.zip", "", "Failed to download FFmpeg: HTTP 404 Not Found"},
      {"/short/pkg/big.zip", "", "Failed to read FFmpeg download data: "},
      {"/stall/pkg/ffmpeg.zip", "", "Failed to read FFmpeg download data: "},
      {"/pkg/ffmpeg.zip", std::string(64, '0'), "FFmpeg download checksum mismatch: expected SHA-256 0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    serve_manifest(c.path, c.sha);
    events_.clear();
    Bootstrapper b;
    const auto started = std::chrono::steady_clock::now();
    auto r = run(b);
    // The stalled row has to end through the idle timeout of 500 ms; without it the run would hang
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.text)) << r.error();
    // Three opening events and the error make four. Percentages may come in between, depending on
    // how far the transfer got, so only the start and the end are fixed. The assertion also keeps
    // begin() + 3 within the list.
    ASSERT_GE(events_.size(), 4u);
    EXPECT_EQ((std::vector<P>(events_.begin(), events_.begin() + 3)), (std::vector<P>{kStart, kUpdate, kDownload}));
    // The event carries the same text as the returned error, with -1 in place of a percentage.
    EXPECT_EQ(events_.back(), (P{"tools.ffmpeg", "error", -1, r.error()}));
    EXPECT_FALSE(download_dirs_left());
    // A failed first install must not leave an empty or partial tool folder that could pass for an
    // installed one.
    EXPECT_FALSE(fs::exists(tool_dir()));
  }
}

TEST_F(BootstrapTest, FailedUpdateKeepsTheWorkingTools) {
  server_.set("/pkg/v1.zip", 200, working_package(true, "1.0"));
  serve_manifest("/pkg/v1.zip", "", "1.0");
  {
    // The block ends this Bootstrapper's life, so its remembered result plays no part in the
    // updates below.
    Bootstrapper b;
    auto installed = run(b);
    ASSERT_TRUE(installed) << installed.error();
  }
  // The whole text is kept as the reference: a rejected update may not rewrite the record at all,
  // not even with equal versions.
  const std::string v1_version_file = read_text(tool_dir() / ".version.json");
  ASSERT_NE(v1_version_file.find(R"("platformVersion": "1.0")"), std::string::npos) << v1_version_file;
  const fs::path ffmpeg = tool_dir() / "bin" / "ffmpeg";
  const std::string v2 = working_package(true, "2.0");
  server_.set("/pkg/v2.zip", 200, v2);
  server_.set("/pkg/bad.zip", 200, "this is not a zip archive");
  server_.set("/pkg/v2-without-ffprobe.zip", 200, working_package(false, "2.0"));

  struct Case {
    std::string path, sha, version;
    std::string text;  // the start of the rejection; empty: the run resolves with the kept tools
  };
  // In the last row the archive is sound but lacks ffprobe. That update is dropped without an
  // error, and the run succeeds because verification still finds version 1.0 in place.
  const Case cases[] = {
      {"/pkg/bad.zip", "", "2.0", "Failed to read the tool archive: "},
      {"/pkg/v2.zip", std::string(64, '0'), "2.0", "FFmpeg download checksum mismatch"},
      {"/pkg/v2.zip", "", "", "No tool version was found for platform linux"},
      {"/pkg/missing.zip", "", "2.0", "Failed to download FFmpeg: HTTP 404 Not Found"},
      {"/short/pkg/v2.zip", "", "2.0", "Failed to read FFmpeg download data: "},
      {"/pkg/v2-without-ffprobe.zip", "", "2.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.sha.substr(0, 4) + " " + c.version);
    serve_manifest(c.path, c.sha, c.version);
    // A new object for each row, since one that had succeeded would answer from memory and never
    // fetch the next manifest.
    Bootstrapper b;
    auto r = run(b);
    if (c.text.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->ffmpeg, ffmpeg.string());
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.text)) << r.error();
    }
    EXPECT_EQ(read_text(tool_dir() / ".version.json"), v1_version_file);
    // The README comes from the package itself, so it shows which files are in place,
    // independently of what the version file claims.
    EXPECT_EQ(read_text(tool_dir() / "README.txt"), "tools 1.0\n");
    EXPECT_TRUE(tools_dir_runnable(tool_dir(), limiter_));
    auto status = check_media_tools_status(options_.tools, "ready", "not ready");
    EXPECT_TRUE(status.ready);
    EXPECT_EQ(status.ffmpeg, ffmpeg.string());
    // Nothing else may remain beside the tool folder, such as a staging folder from the failed
    // attempt.
    EXPECT_EQ(entries_of(root_ / "tools"), std::vector<std::string>{"ffmpeg"});
    EXPECT_FALSE(download_dirs_left());
  }

  // A killed update left a half-unpacked staging folder and a half-written download; the next
  // update goes through and clears both.
  const fs::path staging = root_ / "tools" / ("." + std::string(32, 'c') + ".extracting");
  // The leftover script exits with 1, so if the update picked it up instead of the freshly
  // unpacked file, the tools would not run.
  write_text(staging / "package" / "ffmpeg-2.0" / "bin" / "ffmpeg", "#!/bin/sh\nexit 1\n");
  // The first 100 bytes of the archive stand for a transfer that was cut off.
  write_text(root_ / "temp" / ("download_ffmpeg_" + std::string(32, 'd')) / "archive.zip", v2.substr(0, 100));
  serve_manifest("/pkg/v2.zip", sha256_hex(v2), "2.0");
  Bootstrapper b;
  auto updated = run(b);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_TRUE(updated->updated);
  EXPECT_EQ(updated->ffmpeg, ffmpeg.string());
  EXPECT_EQ(read_text(tool_dir() / "README.txt"), "tools 2.0\n");
  auto record = parse_tool_version_file(read_text(tool_dir() / ".version.json"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->platformVersion, "2.0");
  EXPECT_EQ(entries_of(root_ / "tools"), std::vector<std::string>{"ffmpeg"});
  EXPECT_FALSE(download_dirs_left());
}

TEST_F(BootstrapTest, RefusesPlainHttpBeyondLoopback) {
  entry_.url_linux = "http://example.com/ffmpeg.zip";
  entry_.version_linux = "1";
  auto r = bootstrap_ffmpeg(download_request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to download FFmpeg: only https addresses are allowed, not `http`");
  // An address refused by its scheme is reported through the sink as well, like a failed transfer.
  EXPECT_EQ(events_.back().phase, "error");
}

TEST_F(BootstrapTest, UnannouncedLengthSendsNoPercentages) {
  entry_.url_linux = server_.url("/chunked/pkg/ffmpeg.zip");
  entry_.version_linux = "7.1";
  ASSERT_TRUE(bootstrap_ffmpeg(download_request()));
  // Without an announced length there is no total to compute a percentage from. The checking and
  // verifying events are missing too, because they come from Bootstrapper's run and not from
  // bootstrap_ffmpeg.
  EXPECT_EQ(events_, (std::vector<P>{kDownload, kExtract}));
  EXPECT_TRUE(tools_dir_runnable(tool_dir(), limiter_));
}

TEST_F(BootstrapTest, PackageWithoutFfprobeWithdrawsItsVersionFile) {
  server_.set("/pkg/half.zip", 200, working_package(/*with_ffprobe=*/false));
  entry_.url_linux = server_.url("/pkg/half.zip");
  entry_.version_linux = "7.1";
  // The call succeeds although the package is incomplete. With no working tools to keep, the
  // unpacked ffmpeg stays, but no record is left that would mark the package as current.
  ASSERT_TRUE(bootstrap_ffmpeg(download_request()));
  EXPECT_TRUE(fs::exists(tool_dir() / "bin" / "ffmpeg"));
  EXPECT_FALSE(fs::exists(tool_dir() / ".version.json"));
}

TEST_F(BootstrapTest, EscapingEntriesNeverLeaveTheToolDirectory) {
  // The first entry climbs out by a relative path and the second names an absolute one. The two
  // real tools are in the same archive, and the run must still install them.
  server_.set("/pkg/evil.zip", 200,
              quorvel::testing::make_zip({{"../../evil.txt", "x"},
                                          {"/tmp/evil-abs.txt", "x"},
                                          {"bin/ffmpeg", quorvel::testing::tool_script("ffmpeg")},
                                          {"bin/ffprobe", quorvel::testing::tool_script("ffprobe")}}));
  serve_manifest("/pkg/evil.zip");
  Bootstrapper b;
  auto r = run(b);
  ASSERT_TRUE(r) << r.error();
  // Where "../../evil.txt" would land depends on the folder it is unpacked in: from tools/ffmpeg
  // it reaches root_, from one level deeper tools, and from tools itself the parent of root_. The
  // three checks cover these places.
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(root_ / "tools" / "evil.txt"));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "evil.txt"));
}

TEST(DownloadProgress, MapsBytesToFiftyToNinetyFour) {
  struct Case {
    std::uint64_t downloaded, total;
    std::int32_t progress;
    std::string_view english;
  };
  // Half of the bytes gives 72, midway between 50 and 94. A MB here is 1,048,576 bytes, so
  // 52,428,800 shows as 50.0 and 1,000 rounds to 0.0. When more arrives than was announced, the
  // progress stays at 94 while the text goes on to 200%.
  const Case cases[] = {
      {52'428'800, 104'857'600, 72, "Downloading... 50% (50.0/100.0 MB)"},
      {1'000, 1'000, 94, "Downloading... 100% (0.0/0.0 MB)"},
      {0, 1'000, 50, "Downloading... 0% (0.0/0.0 MB)"},
      {2'000, 1'000, 94, "Downloading... 200% (0.0/0.0 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(download_progress(c.downloaded, c.total), c.progress);
    EXPECT_EQ(download_progress_message(c.downloaded, c.total, true), c.english);
  }
  // The Chinese text has no blank before MB, unlike the English one.
  EXPECT_EQ(download_progress_message(52'428'800, 104'857'600, false), "下载中... 50% (50.0/100.0MB)");
}

TEST(LanguageTag, TrimsAndIgnoresCase) {
  // The last tag begins with an ideographic space, which must be trimmed like an ASCII blank.
  // "eng" and "English" pass too, so the check is not limited to "en" and its regional forms.
  for (const char* tag : {"en", "EN-us", "  en-GB\t", "English", "eng", "\u3000En"}) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(is_english_language_tag(std::string(tag)));
  }
  // In " z en" the letters are present but not at the start, and "e" is too short.
  for (const char* tag : {"", "e", "zh-CN", " z en"}) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(is_english_language_tag(std::string(tag)));
  }
  // No tag counts as not English, which agrees with the Chinese default of the bootstrap.
  EXPECT_FALSE(is_english_language_tag(std::nullopt));
}

TEST(ToolStatus, ReportsWhatTheLocatorFindsAndRuns) {
  quorvel::testing::FakeEnvironment env;
  media::MediaProcessLimiter limiter{media::MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  media::MediaToolPathCache cache;
  TempDir dir{"status"};
  // One context serves all three steps. It points to env and cache, so the changes made below
  // reach the later calls.
  media::MediaToolContext context{{dir.path()}, &env, &limiter, &cache, false};

  env.vars["PATH"] = "";
  auto none = check_media_tools_status(context, "ready", "not ready");
  // Absent tools appear as null and keep their keys, so a reader of the JSON can rely on all four
  // being there.
  EXPECT_EQ(to_json(none).dump(), R"({"ready":false,"ffmpeg":null,"ffprobe":null,"message":"not ready"})");

  // Only ffprobe: a script beside nothing else.
  write_text(dir / "ffprobe", quorvel::testing::tool_script("ffprobe"));
  // The status reports tools that run, and a script without the execute permission could not be
  // started.
  fs::permissions(dir / "ffprobe", fs::perms::owner_all);
  auto half = check_media_tools_status(context, "ready", "not ready");
  EXPECT_FALSE(half.ready);
  // One tool is not enough for ready, but the one that was found is still reported with its path.
  EXPECT_EQ(half.ffmpeg, std::nullopt);
  EXPECT_EQ(half.ffprobe, (dir / "ffprobe").string());

  // The cache is the same as before, so this also shows that an earlier miss for ffmpeg is not
  // held against a later search. It needs the real tools in /usr/bin.
  env.vars["PATH"] = "/usr/bin";
  auto both = check_media_tools_status(context, "ready", "not ready");
  EXPECT_TRUE(both.ready);
  EXPECT_EQ(both.ffmpeg, "/usr/bin/ffmpeg");
  EXPECT_EQ(both.message, "ready");
}

}  // namespace
}  // namespace quorvel::resources
