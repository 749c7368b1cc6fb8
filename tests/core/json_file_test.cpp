/*
 * Checks reading JSON from disk and replacing files atomically, with real files in a temporary
 * directory that each test makes for itself. Read failures are judged by the kind of CoreError
 * returned, because a missing, an unreadable and a malformed file must stay distinguishable. Write
 * tests look at the bytes at the target and, where a temporary file could be left behind, at the
 * directory listing too. The last test sets several writers against one reader to show that
 * replacement is atomic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/json_file.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Directory iteration has no defined order, so the names are sorted before they are compared with
// an exact list.
std::vector<std::string> file_names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the interface language for one block and clears it even when a failed ASSERT returns early.
// The destructor resets to no override, not to the earlier value, so scopes must not be nested.
class LanguageScope {
 public:
  explicit LanguageScope(bool english) { override_ui_language_for_testing(english); }
  ~LanguageScope() { override_ui_language_for_testing(std::nullopt); }
};

TEST(ReadJsonFile, ReportsEachKindOfFailureAsItsOwnError) {
  TempDir dir("json-read");
  // The bytes 0xFF and 0xFE never occur in UTF-8, and the JSON around them is well formed, so only
  // the encoding can make this read fail.
  write_text(dir / "bad-utf8.json", "{\"name\": \"\xff\xfe\"}");
  write_text(dir / "not-json.json", "{\"name\": ");
  write_text(dir / "duplicate.json", R"({"a": 1, "nested": {"b": 1, "b": 2}})");
  fs::create_directories(dir / "a-directory.json");

  {
    const auto missing = dir / "missing.json";
    auto result = read_json_file(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key(), "config.file_missing");
    EXPECT_EQ(result.error().display_text(), "文件不存在: " + missing.string());
    LanguageScope english(true);
    EXPECT_EQ(read_json_file(missing).error().user_message(), "File does not exist: " + missing.string());
  }
  // Both count as Io, not Json: text that cannot be decoded is a failure to read, just as a
  // directory in the file's place is.
  for (const char* name : {"bad-utf8.json", "a-directory.json"}) {
    SCOPED_TRACE(name);
    auto result = read_json_file(dir / name);
    ASSERT_FALSE(result);
    const auto* io = result.error().as<CoreError::Io>();
    ASSERT_NE(io, nullptr) << result.error().display_text();
    EXPECT_EQ(io->path, (dir / name).string());
  }
  {
    auto result = read_json_file(dir / "not-json.json");
    ASSERT_FALSE(result);
    const auto* json = result.error().as<CoreError::Json>();
    ASSERT_NE(json, nullptr) << result.error().display_text();
    EXPECT_EQ(json->path, (dir / "not-json.json").string());
  }
  {
    auto refused = read_json_file(dir / "duplicate.json");
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is<CoreError::Json>());
    EXPECT_NE(refused.error().display_text().find("duplicate field `b`"), std::string::npos);

    auto last_wins = read_json_file(dir / "duplicate.json", DuplicateKeys::LastWins);
    ASSERT_TRUE(last_wins) << last_wins.error().display_text();
    EXPECT_EQ((*last_wins)["nested"]["b"], 2);
  }
}

// Callers read a missing file as a default and write over it: only "no such entry" may say
// missing. A file whose status cannot be read is there, and the error says why and names it.
TEST(ReadJsonFile, OnlyNoSuchEntryIsAMissingFile) {
  TempDir dir("json-missing");
  // A relative link target resolves from the link's own directory. Following this one ends at a
  // name that does not exist, so it counts as missing.
  fs::create_symlink("nowhere.json", dir / "dangling.json");
  // These two links point at each other, so resolving either never reaches a file. The directory
  // link below points at itself, which puts the loop in the parent of x.json instead of the last
  // component.
  fs::create_symlink("loop-b.json", dir / "loop-a.json");
  fs::create_symlink("loop-a.json", dir / "loop-b.json");
  fs::create_directory_symlink("loop-dir", dir / "loop-dir");
  for (const fs::path& missing : {dir / "dangling.json", dir / "no-folder" / "x.json"}) {
    SCOPED_TRACE(missing.string());
    auto result = read_json_file(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key(), "config.file_missing");
  }
  for (const fs::path& looped : {dir / "loop-a.json", dir / "loop-dir" / "x.json"}) {
    SCOPED_TRACE(looped.string());
    auto result = read_json_file(looped);
    ASSERT_FALSE(result);
    // With no key, a caller that looks for config.file_missing cannot take this error for an
    // absent file and fall back to a default.
    EXPECT_EQ(result.error().key(), std::nullopt);
    const auto* io = result.error().as<CoreError::Io>();
    ASSERT_NE(io, nullptr) << result.error().display_text();
    EXPECT_EQ(io->path, looped.string());
    EXPECT_EQ(io->source, std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(result.error().display_text(),
              "IO 错误: " + looped.string() + ": " +
                  std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
  }
}

TEST(WriteJsonFile, WritesPrettyJsonInMemberOrderAndReadsItBack) {
  TempDir dir("json-write");
  const auto path = dir / "new" / "parents" / "config.json";
  Json value = Json::object();
  // The members are not in alphabetical order, so a writer or reader that sorted keys would put
  // alpha first and fail.
  value["zeta"] = "末尾";
  value["alpha"] = Json::array({1, 2.5, nullptr});
  value["mid"] = Json::object({{"enabled", true}});
  value["empty"] = Json::object();

  ASSERT_TRUE(write_json_file(path, value));
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"zeta\": \"末尾\",\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null\n"
            "  ],\n"
            "  \"mid\": {\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  \"empty\": {}\n"
            "}");
  auto back = read_json_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  EXPECT_EQ(back->begin().key(), "zeta");
}

TEST(WriteJsonFile, UnserialisableValueLeavesTheOldFile) {
  TempDir dir("json-serialize");
  const auto path = dir / "settings.json";
  write_text(path, "{}");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain parenthesis and no continuation
  // byte, so the string cannot be serialised. The failure must come before the target is touched.
  auto result = write_json_file(path, Json{{"name", std::string("\xc3\x28")}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<CoreError::JsonSerialize>());
  EXPECT_EQ(read_text(path), "{}");
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWriteFile, RefusesPathsWithoutParentOrFileName) {
  TempDir dir("json-invalid");
  struct Case {
    fs::path path;
    std::string_view key;
  };
  // The parent_path() of "/" is "/" again, so an empty parent alone does not identify that case. A
  // lone ".." has an empty parent just as a bare file name does, which is allowed, so it is
  // refused for its last component instead.
  const Case cases[] = {{"", "config.invalid_path"},
                        {"/", "config.invalid_path"},
                        {dir / "sub" / "..", "config.invalid_file_name"},
                        {"..", "config.invalid_file_name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = atomic_write_file(c.path, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key(), c.key);
  }
  EXPECT_EQ(atomic_write_file("", "x").error().display_text(), "无效的路径");
  EXPECT_EQ(atomic_write_file("..", "x").error().display_text(), "无效的文件名");
  EXPECT_EQ(write_json_file("", Json::object()).error().key(), "config.invalid_path");
}

TEST(AtomicWriteFile, BareFileNameGoesToTheWorkingDirectory) {
  TempDir dir("json-bare");
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  auto result = atomic_write_file("bare.json", "{}");
  // The working directory belongs to the whole process. It goes back before the assertions, since
  // a failing ASSERT_TRUE would return and leave later tests running here.
  fs::current_path(previous);
  ASSERT_TRUE(result) << result.error().display_text();
  EXPECT_EQ(read_text(dir / "bare.json"), "{}");
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"bare.json"});
}

TEST(AtomicWriteFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir("json-replace");
  const auto path = dir / "state.json";
  // The old content is far longer than the three new bytes, so overwriting in place without
  // truncating would leave a visible tail.
  write_text(path, std::string(100'000, 'o'));
  ASSERT_TRUE(atomic_write_file(path, "new"));
  EXPECT_EQ(read_text(path), "new");
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicWriteFile, ParentThatIsAFileIsAnIoErrorForTheParent) {
  TempDir dir("json-parent-file");
  write_text(dir / "occupied", "a file, not a directory");
  auto result = atomic_write_file(dir / "occupied" / "inner" / "x.json", "{}");
  ASSERT_FALSE(result);
  const auto* io = result.error().as<CoreError::Io>();
  ASSERT_NE(io, nullptr) << result.error().display_text();
  EXPECT_EQ(io->path, (dir / "occupied" / "inner").string());
}

TEST(AtomicWriteFile, FailedRenameNamesBothPathsAndRemovesTheTemporaryFile) {
  TempDir dir("json-rename");
  // A non-empty directory where the file should go: rename(2) cannot replace it.
  const auto target = dir / "target.json";
  write_text(target / "keep.txt", "kept");

  auto result = atomic_write_file(target, "{}");
  ASSERT_FALSE(result);
  const auto* context = result.error().as<CoreError::IoContext>();
  ASSERT_NE(context, nullptr) << result.error().display_text();
  const std::string prefix = "原子替换失败: " + (dir / "target.json.tmp.").string();
  // Searching backwards from position 0 tests for a prefix. The temporary name after ".tmp." is
  // left open, so the message is checked from both ends, not as a whole.
  EXPECT_EQ(context->context.rfind(prefix, 0), 0U) << context->context;
  EXPECT_TRUE(context->context.ends_with(" -> " + target.string())) << context->context;
  EXPECT_TRUE(context->source);

  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"target.json"});
  EXPECT_EQ(read_text(target / "keep.txt"), "kept");
}

TEST(AtomicWriteFile, ConcurrentWritersLeaveOneWholeValue) {
  TempDir dir("json-concurrent");
  const auto path = dir / "shared.json";
  constexpr int kWriters = 6;
  constexpr int kWritesEach = 40;
  // Large enough that an interleaved or truncated write would show.
  auto payload = [](int writer) { return std::string(64 * 1024, static_cast<char>('a' + writer)); };
  // The order in which writers finish is not fixed, so the full payload of whichever writer
  // passes. A mix of letters or a shorter text matches none.
  auto is_whole = [&](const std::string& text) {
    for (int w = 0; w < kWriters; ++w) {
      if (text == payload(w)) return true;
    }
    return false;
  };
  write_text(path, payload(0));

  std::atomic<bool> done{false};
  std::atomic<int> torn_reads{0};
  std::atomic<int> failed_writes{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (!is_whole(read_text(path))) ++torn_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const auto bytes = payload(w);
      for (int i = 0; i < kWritesEach; ++i) {
        if (!atomic_write_file(path, bytes)) ++failed_writes;
      }
    });
  }
  // Writers are joined first so that the reader keeps sampling through all 240 writes (6 times
  // 40). Only then does the flag end its loop; joining the reader before setting it would wait
  // forever.
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(failed_writes.load(), 0);
  EXPECT_EQ(torn_reads.load(), 0);
  EXPECT_TRUE(is_whole(read_text(path)));
  EXPECT_EQ(file_names_in(dir.path()), std::vector<std::string>{"shared.json"});
}

}  // namespace
}  // namespace quorvel
