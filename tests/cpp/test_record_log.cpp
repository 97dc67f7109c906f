// Conversation log files: texts, places, link safety and secret redaction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "agent/conversation_log.hpp"
#include "core/json.hpp"
#include "core/files.hpp"
#include "core/secrets.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  // Reads the whole file as raw bytes; a missing file reads as empty.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs each test in a fresh temporary working directory.
class RecordLogTest : public ::testing::Test {
 protected:
  // The directory name holds the process id and the test name so runs and tests do not share it.
  // Leftovers are removed first, and the working directory is changed because the log functions
  // write to relative paths such as conversation/.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("qv_record_log_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The old working directory is restored before the test directory is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

const std::string kRule(60, '=');

// Replaces the wall-clock time (YYYY-MM-DD HH:MM:SS) with "TS" so whole texts can be compared
// exactly.
std::string mask_time(std::string s) {
  return std::regex_replace(s, std::regex(R"(Session Started: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"),
                            "Session Started: TS");
}

TEST_F(RecordLogTest, HeaderPlaceAndForm) {
  ASSERT_TRUE(create_log_dir(kConversationDir).ok());
  ASSERT_TRUE(write_conversation_log_header("groq", "llama-fast", "PROMPT\nline").ok());
  EXPECT_EQ(mask_time(slurp("conversation/conversation.txt")),
            "=== CONVERSATION LOG ===\nSession Started: TS\nProvider: groq\nModel: llama-fast\n" + kRule +
                "\n\n=== SYSTEM PROMPT ===\nPROMPT\nline\n\n" + kRule + "\n\n");
}

TEST_F(RecordLogTest, HeaderWithoutDirectoryIsOsError) {
  Status st = write_conversation_log_header("p", "m", "s");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrKind::OS);
  // The message has the form "<system text> (os error N)"; 2 is the missing-directory case here.
  EXPECT_EQ(st.error().message, "No such file or directory (os error 2)");
}

TEST_F(RecordLogTest, SnapshotText) {
  std::vector<SnapshotMessage> msgs = {
      {"SYSTEM", "S", std::nullopt},
      {"USER", "U", std::nullopt},
      {"TOOL", "ok", std::nullopt},
      {"TOOL", "ok ", std::nullopt},
      {"?", "no role", std::nullopt},
      {"ASSISTANT", "  plan ", parse_json(R"([{"id":"a","type":"function","function":{"name":"click","arguments":"{\"index\":2}"}}])").value()},
  };
  // The SYSTEM message fills the prompt section, and of the two TOOL messages only "ok " appears.
  // Assistant calls are shown as the pretty legacy view, with index kept as a number. The
  // screenshot line comes before the response block, and the interaction number is printed as
  // given, even when negative.
  std::string t = snapshot_text("groq", "m1", 3, msgs, true, "R");
  EXPECT_EQ(mask_time(t),
            "=== CONVERSATION LOG ===\nSession Started: TS\nProvider: groq\nModel: m1\nCurrent Interaction: #3\n" +
                kRule + "\n\n=== SYSTEM PROMPT ===\nS\n\n" + kRule + "\n\n--- USER ---\nU\n\n--- TOOL ---\nok \n\n" +
                "--- ? ---\nno role\n\n--- ASSISTANT ---\n{\n  \"thinking\": \"plan\",\n  \"memory\": \"\",\n"
                "  \"next_goal\": \"\",\n  \"action\": [\n    {\n      \"type\": \"click\",\n      \"index\": 2\n"
                "    }\n  ]\n}\n\n[Screenshot sent with the latest user message]\n\n"
                "--- ASSISTANT (response - step 3) ---\nR\n");
  std::string no_shot = snapshot_text("p", "m", -2, {}, false, "");
  EXPECT_EQ(no_shot.find("[Screenshot"), std::string::npos);
  EXPECT_NE(no_shot.find("Current Interaction: #-2\n"), std::string::npos);
}

TEST_F(RecordLogTest, SnapshotAndRawFilesReplaceWholeFiles) {
  ASSERT_TRUE(create_log_dir(kConversationDir).ok());
  ASSERT_TRUE(create_log_dir(kRawReasoningDir).ok());
  save_snapshot_file(4, "first, longer text");
  save_snapshot_file(4, "second");
  // Each save replaces the whole file, so the shorter second text leaves nothing of the first
  // behind.
  EXPECT_EQ(slurp("conversation/conversation_4.txt"), "second");
  save_raw_response(true, "{\n  \"text\": \"\"\n}", 4);
  EXPECT_EQ(slurp("raw_reasoning/raw_response_4.txt"), "{\n  \"text\": \"\"\n}");
  // With the flag false, no raw file is written.
  save_raw_response(false, "x", 5);
  EXPECT_FALSE(fs::exists("raw_reasoning/raw_response_5.txt"));
}

TEST_F(RecordLogTest, NeverFollowsLinks) {
  fs::create_directories("outside");
  std::ofstream("outside/target.txt") << "keep";
  ASSERT_TRUE(create_log_dir(kRawReasoningDir).ok());
  // A link at the file's path is replaced by a regular file, and the file the link points to keeps
  // its content.
  fs::create_symlink(dir_ / "outside/target.txt", "raw_reasoning/raw_response_1.txt");
  save_raw_response(true, "reply", 1);
  EXPECT_EQ(slurp("outside/target.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink("raw_reasoning/raw_response_1.txt"));
  EXPECT_EQ(slurp("raw_reasoning/raw_response_1.txt"), "reply");

  // A link in place of the log directory is refused.
  fs::create_directory_symlink(dir_ / "outside", kConversationDir);
  Status st = write_log_file(kConversationDir, "conversation.txt", "x");
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(fs::exists("outside/conversation.txt"));

  // Clearing the old logs never follows the link: what it points to stays.
  std::ofstream("outside/conversation_1.txt") << "keep";
  // Removing logs deletes the real raw_reasoning folder but leaves the directory link itself and
  // the files it points to.
  ASSERT_TRUE(remove_own_logs().ok());
  EXPECT_TRUE(fs::is_symlink(kConversationDir));
  EXPECT_EQ(slurp("outside/conversation_1.txt"), "keep");
  EXPECT_FALSE(fs::exists(kRawReasoningDir));
  EXPECT_EQ(slurp("outside/target.txt"), "keep");
  // A service that saves its logs puts a real folder in the link's place.
  ASSERT_TRUE(prepare_conversation_logs(true, "p", "m", "s").ok());
  EXPECT_FALSE(fs::is_symlink(kConversationDir));
  EXPECT_TRUE(fs::exists("conversation/conversation.txt"));
  EXPECT_FALSE(fs::exists("outside/conversation.txt"));
}

TEST_F(RecordLogTest, DirectoryErrorsNameTheDirectory) {
  std::ofstream("conversation") << "a file in the way";
  // A plain file named conversation blocks the folder; the error message starts with the directory
  // name.
  Status st = create_log_dir(kConversationDir);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrKind::OS);
  EXPECT_EQ(st.error().message.rfind("conversation: ", 0), 0u) << st.error().message;
  EXPECT_NE(st.error().message.find("(os error "), std::string::npos);
}

TEST_F(RecordLogTest, RegisteredSecretsAreRedacted) {
  // Only the long value is treated as a secret, so "short" stays in the saved text.
  register_secret("short");  // too short to be a key: ignored
  register_secret("sk-test-0123456789abcdef");
  ASSERT_TRUE(create_log_dir(kRawReasoningDir).ok());
  save_raw_response(true, "key sk-test-0123456789abcdef and short", 9);
  EXPECT_EQ(slurp("raw_reasoning/raw_response_9.txt"), "key [REDACTED] and short");
}

TEST_F(RecordLogTest, PrepareRemovesOldRunAndCreatesWhenSaving) {
  for (const char* f : {"conversation/conversation.txt", "conversation/conversation_2.txt",
                        "raw_reasoning/raw_response_2.txt"}) {
    fs::create_directories(fs::path(f).parent_path());
    std::ofstream(f) << "old";
  }
  fs::create_directories("debug/scans");
  // With saving off and only this run's own files present, all three folders are removed entirely.
  ASSERT_TRUE(prepare_conversation_logs(false, "p", "m", "s").ok());
  for (const char* d : {"conversation", "debug", "raw_reasoning"}) EXPECT_FALSE(fs::exists(d)) << d;

  // Files of someone else's stay, and so do their folders.
  for (const char* d : {"conversation", "debug", "raw_reasoning"}) {
    fs::create_directories(fs::path(d) / "sub");
    std::ofstream(fs::path(d) / "sub" / "old.txt") << "old";
  }
  // Files with other names, and the folders holding them, stay. The returned value holds the log
  // folders.
  auto held = prepare_conversation_logs(true, "p", "m", "s");
  ASSERT_TRUE(held.ok());
  for (const char* d : {"conversation", "debug", "raw_reasoning"})
    EXPECT_EQ(slurp(fs::path(d) / "sub" / "old.txt"), "old") << d;
  EXPECT_NE(slurp("conversation/conversation.txt").find("Provider: p\nModel: m\n"), std::string::npos);

  // While those folders are held, a second preparation leaves their files.
  save_raw_response(true, "reply", 1);
  ASSERT_TRUE(prepare_conversation_logs(false, "p", "m", "s").ok());
  EXPECT_EQ(slurp("raw_reasoning/raw_response_1.txt"), "reply");
  // Replacing the held value with an empty LogFolders releases the hold, so the next preparation
  // clears this run's files again.
  held = LogFolders();
  ASSERT_TRUE(prepare_conversation_logs(false, "p", "m", "s").ok());
  EXPECT_FALSE(fs::exists("raw_reasoning/raw_response_1.txt"));
  EXPECT_FALSE(fs::exists("conversation/conversation.txt"));
}

TEST(RecordLogTime, TimestampForm) {
  EXPECT_TRUE(std::regex_match(local_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // The same "<system text> (os error N)" form the OS errors above use.
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace qv
