/*
 * Checks that a media duration is probed once, remembered under path and file stamp, and kept in a
 * JSON file for the next run. Most tests ask through cached_media_duration and then compare the
 * number of ffprobe runs, which tells a remembered answer from a new probe even when both give the
 * same length. A restart is played by letting one cache go out of scope, which writes the file,
 * and opening another on the same path. The tests of eviction and of threads call remember, find
 * and forget directly with stamps of their own, so they need no ffprobe.
 */
#include "media/duration_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "media/clips.hpp"
#include "media/probe.hpp"
#include "media/tool_scripts.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::FakeEnvironment;
using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using quorvel::testing::write_tool_script;

// The real ffprobe behind a script that counts the probes (not the locator's -version trial),
// found through QUORVEL_FFMPEG_DIR; the clips are real tones made by ffmpeg.
class DurationCacheTest : public ::testing::Test {
 protected:
  // The real ffprobe is located first, through the default context, because its path goes into the
  // counting script. Only then does the fixture's own context point at that script.
  void SetUp() override {
    override_ui_language_for_testing(true);
    auto real = locate_ffprobe(default_media_tool_context());
    ASSERT_TRUE(real) << real.error();
    // A -version call passes straight through; any other adds one line to the counter file and
    // then becomes the real ffprobe. Since exec replaces the shell, the caller gets ffprobe's own
    // output and exit status.
    write_tool_script(dir_ / "tools/ffprobe", "[ \"$1\" = -version ] && exec '" + real->string() +
                                                  "' -version\necho probe >> '" + counter_.string() + "'\nexec '" +
                                                  real->string() + "' \"$@\"");
    env_.vars["QUORVEL_FFMPEG_DIR"] = (dir_ / "tools").string();
    // The context holds plain pointers to members of this fixture, so it must not be used after
    // the fixture is gone.
    context_.env = &env_;
    context_.limiter = &limiter_;
    context_.cache = &tool_paths_;
  }
  // The language override outlives the fixture, so it is taken back here or it would reach later
  // tests.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  std::size_t probes() const {
    // The script creates the counter file at its first probe, so no file means zero.
    if (!fs::exists(counter_)) return 0;
    const std::string text = read_text(counter_);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // A tone of `seconds`, made once per test and copied where asked.
  fs::path tone(double seconds) {
    const fs::path made = dir_ / ("tone-" + std::to_string(seconds) + ".wav");
    if (!fs::exists(made)) testing::make_tone(made, seconds);
    return made;
  }
  // Calling this again with the same name and another length replaces the clip at the same path,
  // which is how tests change a file behind the cache's back.
  fs::path clip_of(const std::string& name, double seconds) {
    const fs::path path = dir_ / "clips" / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(tone(seconds), path, fs::copy_options::overwrite_existing);
    return path;
  }

  // A failed probe is reported but does not stop the test; the -1 returned then matches no length
  // a test expects.
  double duration(DurationCache& cache, const fs::path& path) {
    auto answer = cached_media_duration(cache, context_, path.string());
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(-1.0);
  }

  // Members are built in the order written, and the two paths below are made from this directory,
  // so it has to stay first.
  TempDir dir_{"qv-duration-cache"};
  fs::path counter_ = dir_ / "probes.txt";
  fs::path file_ = dir_ / "config" / std::string(kDurationCacheFileName);
  FakeEnvironment env_;
  // A limiter and a tool path cache for each test, so that neither a wait nor a found path carries
  // over from another one.
  MediaProcessLimiter limiter_{MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  MediaToolPathCache tool_paths_;
  MediaToolContext context_;
};

TEST_F(DurationCacheTest, AnUnchangedClipIsProbedOnceAcrossReopeningsAndRestarts) {
  const fs::path a = clip_of("a.wav", 0.4);
  const fs::path b = clip_of("b.wav", 1.0);
  {
    DurationCache cache(file_);
    EXPECT_NEAR(duration(cache, a), 0.4, 1e-3);
    EXPECT_NEAR(duration(cache, b), 1.0, 1e-3);
    EXPECT_NEAR(duration(cache, a), 0.4, 1e-3);
    // Three questions about two clips: the second one about a.wav ran nothing.
    EXPECT_EQ(probes(), 2U);
  }  // the destructor writes
  DurationCache restarted(file_);
  // Checked before any question is asked, so both entries can only have come from the file.
  EXPECT_EQ(restarted.size(), 2U);
  EXPECT_NEAR(duration(restarted, a), 0.4, 1e-3);
  EXPECT_NEAR(duration(restarted, b), 1.0, 1e-3);
  // The key is the absolute path: the same file named relatively is the same entry.
  const auto previous = fs::current_path();
  fs::current_path(a.parent_path());
  auto relative = cached_media_duration(restarted, context_, "a.wav");
  // The working directory belongs to the whole process. It is put back before the assertion, which
  // would leave the test early on failure.
  fs::current_path(previous);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_NEAR(*relative, 0.4, 1e-3);
  EXPECT_EQ(probes(), 2U);
}

TEST_F(DurationCacheTest, AClipReplacedByOneOfAnotherLengthIsProbedAgain) {
  const fs::path clip = clip_of("shot.wav", 0.4);
  {
    DurationCache cache(file_);
    EXPECT_NEAR(duration(cache, clip), 0.4, 1e-3);
    // Same path, but a longer file: the stamp no longer matches the remembered one, so the old 0.4
    // must not be given.
    clip_of("shot.wav", 1.0);
    EXPECT_NEAR(duration(cache, clip), 1.0, 1e-3);
    EXPECT_NEAR(duration(cache, clip), 1.0, 1e-3);
    EXPECT_EQ(probes(), 2U);
    // Replaced while the program was not running.
    cache.flush();
  }
  clip_of("shot.wav", 0.4);
  DurationCache restarted(file_);
  EXPECT_NEAR(duration(restarted, clip), 0.4, 1e-3);
  // The saved entry carries the stamp of the 1.0 s clip, so the restarted cache has to probe once
  // more.
  EXPECT_EQ(probes(), 3U);
}

TEST_F(DurationCacheTest, ADeletedClipsEntryIsDroppedAndItsErrorIsUnchanged) {
  const fs::path gone = clip_of("gone.wav", 0.4);
  const fs::path kept = clip_of("kept.wav", 1.0);
  const fs::path unasked = clip_of("unasked.wav", 0.4);
  {
    DurationCache cache(file_);
    duration(cache, gone);
    duration(cache, kept);
    duration(cache, unasked);
    fs::remove(gone);
    auto answer = cached_media_duration(cache, context_, gone.string());
    ASSERT_FALSE(answer);
    // The cache passes on the same error as a direct probe, so callers see no difference when a
    // file is gone.
    EXPECT_EQ(answer.error(), probe_media_duration(context_, gone.string()).error());
    EXPECT_EQ(answer.error(), "Media file does not exist: " + gone.string());
    EXPECT_EQ(cache.size(), 2U);
  }
  // A clip deleted and never asked for again leaves the file at the next run's first write.
  fs::remove(unasked);
  {
    DurationCache restarted(file_);
    // Still kept and unasked: opening the cache does not check whether the files exist.
    EXPECT_EQ(restarted.size(), 2U);
    // A new entry gives this run something to write, and that write is where the deleted clip's
    // entry falls out.
    duration(restarted, clip_of("new.wav", 0.4));
  }
  DurationCache third(file_);
  EXPECT_EQ(third.size(), 2U);  // kept and new
  const std::string text = read_text(file_);
  EXPECT_EQ(text.find("unasked.wav"), std::string::npos);
  EXPECT_EQ(text.find("gone.wav"), std::string::npos);
  // One each for gone, kept, unasked and new. Asking for a deleted file never got as far as
  // running ffprobe.
  EXPECT_EQ(probes(), 4U);
}

TEST_F(DurationCacheTest, ADamagedFileReadsAsEmptyAndIsReplaced) {
  const fs::path clip = clip_of("a.wav", 0.4);
  // A whole file to cut short below.
  {
    DurationCache cache(file_);
    duration(cache, clip);
  }
  const std::string whole = read_text(file_);
  // The damage ranges from JSON cut in half and bytes that are not UTF-8 to valid JSON of the
  // wrong shape: an array at the top, another version, entries that are no array, or no entries at
  // all.
  const std::string damaged[] = {
      "",
      whole.substr(0, whole.size() / 2),
      "\xff\xfe{}",
      "[]",
      R"({"version":2,"entries":[]})",
      R"({"version":1,"entries":{}})",
      R"({"version":1})",
  };
  // Starts at 1 for the probe that filled the whole file above; each damaged text then costs
  // exactly one more.
  std::size_t expected_probes = 1;
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    write_text(file_, text);
    {
      DurationCache cache(file_);
      EXPECT_EQ(cache.size(), 0U);
      EXPECT_NEAR(duration(cache, clip), 0.4, 1e-3);
      EXPECT_EQ(probes(), ++expected_probes);
    }
    // The file was rewritten when the cache above closed, so it reads back with its one entry.
    DurationCache reread(file_);
    EXPECT_EQ(reread.size(), 1U);
  }
}

// A cache file that cannot be examined is no missing one: it is named in the log. The cache still
// starts empty (each entry is a probe's result) and its next write puts a whole file there.
TEST_F(DurationCacheTest, ACacheFileThatCannotBeExaminedIsLoggedAndReplaced) {
  const fs::path clip = clip_of("a.wav", 0.4);
  fs::create_directories(file_.parent_path());
  const fs::path other = file_.parent_path() / "loop-b";
  // The two links point at each other, so following either ends in an error instead of a plain
  // "not found".
  fs::create_symlink(other, file_);
  fs::create_symlink(file_, other);
  {
    // The capture must be in place before the cache is opened, because the file is read, and the
    // complaint logged, in the constructor.
    quorvel::testing::LogCapture log;
    DurationCache cache(file_);
    EXPECT_EQ(cache.size(), 0U);
    EXPECT_NE(log.text().find("media duration cache unreadable, starting empty: IO 错误: " + file_.string()),
              std::string::npos)
        << log.text();
    EXPECT_NEAR(duration(cache, clip), 0.4, 1e-3);
  }
  // The write put a regular file in place of the link; writing through the link would have failed
  // on the same loop.
  EXPECT_FALSE(fs::is_symlink(file_));
  DurationCache reread(file_);
  EXPECT_EQ(reread.size(), 1U);
}

TEST_F(DurationCacheTest, BadEntriesAreSkippedAndGoodOnesKept) {
  const fs::path clip = clip_of("a.wav", 0.4);
  const auto stamp = read_file_stamp(clip);
  ASSERT_TRUE(stamp);
  // The clip really lasts 0.4 s. The stored 7.5 is deliberately different, so the answer below
  // shows where it came from.
  Json good = {{"path", clip.string()}, {"size", stamp->size}, {"modifiedNs", stamp->modified_ns}, {"duration", 7.5}};
  Json entries = Json::array();
  // Each pair spoils one field of an otherwise good entry, by type or by range, so each check is
  // tried by itself.
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{{"path", 5},
                                                                            {"path", ""},
                                                                            {"size", -1},
                                                                            {"size", "12"},
                                                                            {"modifiedNs", 1.5},
                                                                            {"duration", 0},
                                                                            {"duration", -2.0},
                                                                            {"duration", nullptr}}) {
    Json bad = good;
    // The path is changed first so that a bad entry cannot pass for the good one. The next line
    // comes second because for the key "path" it must overwrite this value.
    bad["path"] = "/elsewhere/" + key + ".wav";
    bad[key] = value;
    entries.push_back(bad);
  }
  entries.push_back("not an entry");
  // The good entry goes last, so reading has to carry on past all the bad ones to find it.
  entries.push_back(good);
  write_text(file_, Json{{"version", 1}, {"entries", entries}}.dump());
  DurationCache cache(file_);
  EXPECT_EQ(cache.size(), 1U);
  // The remembered answer is given, not a new probe.
  EXPECT_DOUBLE_EQ(duration(cache, clip), 7.5);
  EXPECT_EQ(probes(), 0U);
}

TEST_F(DurationCacheTest, FailuresAreNotRemembered) {
  const fs::path not_media = dir_ / "clips" / "notes.mp4";
  write_text(not_media, "not really a video");
  DurationCache cache(file_);
  for (int i = 0; i < 2; ++i) {
    auto answer = cached_media_duration(cache, context_, not_media.string());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), probe_media_duration(context_, not_media.string()).error());
  }
  // Two rounds with one cached and one direct call each, 2 x 2 = 4.
  EXPECT_EQ(probes(), 4U);  // both cached calls and both direct ones ran ffprobe
  EXPECT_EQ(cache.size(), 0U);
  // Not a finite positive number: kept out as well.
  for (double odd : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    cache.remember("/x.wav", FileStamp{1, 1}, odd);
  }
  EXPECT_EQ(cache.size(), 0U);
}

// With room for three, a, b and c fill the cache. Looking up a moves it to the front, so b is the
// oldest when d arrives and is the one to go.
TEST_F(DurationCacheTest, TheLeastRecentlyUsedGoPastTheBound) {
  // Files that exist, so that the first write of a run keeps their entries.
  std::map<std::string, FileStamp> stamps;
  for (const std::string name : {"a", "b", "c", "d"}) {
    const fs::path path = dir_ / "files" / name;
    write_text(path, name);
    stamps[name] = read_file_stamp(path).value();
  }
  const auto key = [this](const std::string& name) { return (dir_ / "files" / name).string(); };
  {
    DurationCache cache(file_, DurationCacheOptions{.max_entries = 3});
    cache.remember(key("a"), stamps["a"], 1.0);
    cache.remember(key("b"), stamps["b"], 2.0);
    cache.remember(key("c"), stamps["c"], 3.0);
    EXPECT_EQ(cache.find(key("a"), stamps["a"]), 1.0);  // a is now the most recent
    cache.remember(key("d"), stamps["d"], 4.0);
    EXPECT_EQ(cache.size(), 3U);
    EXPECT_EQ(cache.find(key("b"), stamps["b"]), std::nullopt);
    // Another stamp drops the entry.
    EXPECT_EQ(cache.find(key("c"), FileStamp{99, stamps["c"].modified_ns}), std::nullopt);
    // Even the right stamp finds nothing now, as the lookup with a wrong size removed the entry.
    // That leaves a and d, with d the more recent.
    EXPECT_EQ(cache.find(key("c"), stamps["c"]), std::nullopt);
  }
  // The order survives the file: read with a smaller bound, the most recent stays.
  DurationCache smaller(file_, DurationCacheOptions{.max_entries = 1});
  // Room for one keeps d. Had the file lost the order, a could have stayed instead.
  EXPECT_EQ(smaller.size(), 1U);
  EXPECT_EQ(smaller.find(key("d"), stamps["d"]), 4.0);
}

TEST_F(DurationCacheTest, TheWriterSavesShortlyAfterAChangeWithoutAFlush) {
  const fs::path clip = clip_of("a.wav", 0.4);
  // This cache stays open to the end of the test, so a file seen below cannot come from its
  // destructor.
  DurationCache cache(file_, DurationCacheOptions{.write_delay = std::chrono::milliseconds(20)});
  duration(cache, clip);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // A second cache on the same path serves as the reader: it counts an entry only once the file
    // holds valid JSON.
    if (fs::exists(file_) && DurationCache(file_).size() == 1U) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked again after the loop, so running out of time fails here. The long deadline costs nothing
  // when the write comes soon.
  EXPECT_EQ(DurationCache(file_).size(), 1U);
}

TEST_F(DurationCacheTest, ManyThreadsAtOnce) {
  // The threads use 100 keys against a bound of 64, so entries are pushed out all the time, and
  // the short delay lets the background writer run among the calls.
  DurationCache cache(file_, DurationCacheOptions{.max_entries = 64, .write_delay = std::chrono::milliseconds(1)});
  std::atomic<int> wrong{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        // 7 and 100 share no factor, so each thread passes through all 100 keys, in step with none
        // of the others.
        const std::string key = "/clip-" + std::to_string((i * 7 + t) % 100);
        const FileStamp stamp{static_cast<std::uint64_t>(key.size()), 1};
        // Stamp and duration both follow from the key's length, so a thread can check an answer
        // another one stored. Finding nothing is no error: the entry may have been forgotten or
        // pushed out.
        if (auto found = cache.find(key, stamp); found && *found != static_cast<double>(key.size())) ++wrong;
        if (i % 3 == 0) cache.remember(key, stamp, static_cast<double>(key.size()));
        if (i % 17 == 0) cache.forget(key);
        if (i % 101 == 0) cache.flush();
      }
    });
  }
  // Destroying a jthread joins it, so all the work is over before the results are read.
  threads.clear();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), 64U);
}

}  // namespace
}  // namespace quorvel::media
