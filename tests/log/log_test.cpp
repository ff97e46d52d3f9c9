/*
 * Tests the text logger and the process-wide level functions. Captured builds a logger from a
 * non-service cgroup file and collects its output in a string, so lines can be matched. The checks
 * cover the line layout and numbering, with time, number, level, message and location. Further
 * checks cover level names, numbering under concurrent logging, how a cgroup text is judged a
 * service, and the global Infof/Errorf family in fresh child processes. The last test checks that
 * newlines and control characters from logged values are escaped, both in the text log and in the
 * journal's MESSAGE field.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "cloud/robot_ping.pb.h"
#include "fake_journal.h"
#include "log/journal.h"
#include "log/log.h"

namespace {

using teleop::log::Level;
namespace log = teleop::log;

std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A logger as the process builds it, writing into a string.
struct Captured {
  std::unique_ptr<teleop::log::Logger> logger;
  // shared_ptr, because the output callback keeps its own copy of the pointer to the string.
  std::shared_ptr<std::string> out = std::make_shared<std::string>();
  Captured() {
    logger = teleop::log::NewLogger(TempFile("cgroup-plain", "0::/user.slice/session-1.scope\n"));
    logger->SetOutput([out = out](std::string_view s) { out->append(s); });
  }
};

// Date and time with an optional fraction of up to 9 digits that never ends in zero: ".5" matches,
// ".50" does not.
constexpr const char* kTime = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{0,8}[1-9])?)";

TEST(CustomFormatter, NumberedLinesWithLocation) {
  Captured c;
  c.logger->Log(Level::kInfo, "one", {{"CODE_FILE", "/src/a.cpp"}, {"CODE_LINE", "10"}});
  // An entry dropped by the level takes no line number, so the printed lines run 1, 2, 3.
  c.logger->Log(Level::kDebug, "skipped", {});  // above the level: no number used
  c.logger->Log(Level::kWarning, "two", {{"CODE_FILE", "/src/a.cpp"}, {"CODE_LINE", "57"}});
  // Without CODE_FILE and CODE_LINE, the line ends after the message with no location.
  c.logger->Log(Level::kError, "three", {{"OTHER", "x"}});
  const std::regex want(std::string("^") + kTime + R"( 1 \[INFO\] one /src/a\.cpp:10
)" + kTime + R"( 2 \[WARN\] two /src/a\.cpp:57
)" + kTime + R"( 3 \[ERROR\] three
$)");
  EXPECT_TRUE(std::regex_match(*c.out, want)) << *c.out;
}

TEST(CustomFormatter, LevelTexts) {
  EXPECT_EQ(teleop::log::LevelText(Level::kWarning), "WARN");
  EXPECT_EQ(teleop::log::LevelText(Level::kFatal), "FATAL");
  // A value outside the known levels prints as "UNKNOWN".
  EXPECT_EQ(teleop::log::LevelText(static_cast<Level>(9)), "UNKNOWN");
}

TEST(CustomFormatter, ConcurrentLinesKeepTheirOrder) {
  Captured c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads log 200 lines each, 800 in all. The numbers must appear in output order 1 to
      // 800, so numbering and writing cannot interleave between threads.
      for (int i = 0; i < 200; ++i) c.logger->Log(Level::kInfo, "x");
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream in(*c.out);
  std::string line;
  int expect = 1;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(^\S+ \S+ (\d+) \[INFO\] x$)"))) << line;
    EXPECT_EQ(std::stoi(m[1]), expect++);
  }
  EXPECT_EQ(expect, 801);
}

TEST(IsService, LastCgroupLineDecides) {
  struct Case {
    const char* text;
    bool want;
  };
  // The last line decides, after surrounding blanks are trimmed, and a line counts when it ends in
  // ".service". A bare "service" or empty text does not count.
  const Case cases[] = {
      {"0::/system.slice/teleop.service\n", true},
      {"  0::/system.slice/teleop.service  ", true},
      {"1:name=systemd:/system.slice/x.service\n0::/user.slice/session-2.scope\n", false},
      {"0::/user.slice\n1:cpu:/a.service", true},
      {".service", true},
      {"service", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(teleop::log::IsServiceCgroupText(c.text), c.want) << c.text;
  // A missing path and a directory both read as not a service.
  EXPECT_FALSE(teleop::log::IsService(::testing::TempDir() + "no-such-cgroup"));
  EXPECT_FALSE(teleop::log::IsService(::testing::TempDir()));  // a directory
  EXPECT_TRUE(teleop::log::IsService(TempFile("cgroup-svc", "0::/system.slice/t.service\n")));
}

// The level functions on the process-wide logger, in a fresh process each.
class ProcessLogger : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary, so each child starts with a fresh
  // process-wide logger whose numbering begins at 1.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// This is the line of the Infof("third") call below; moving lines inside LogThreeLines breaks the
// expected location.
constexpr int kThirdLine = __LINE__ + 5;
void LogThreeLines() {
  teleop::log::Infof("first");
  teleop::log::Debugf("not printed at info");
  teleop::log::Warnf("second %d", 2);
  teleop::log::Infof("third %s", "x");
}

// The Debugf call is dropped at the info level, so the third call prints line number 3, with this
// file and kThirdLine as the location.
TEST_F(ProcessLogger, ThirdLineCarriesItsNumberAndCaller) {
  EXPECT_EXIT(
      {
        LogThreeLines();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      std::string(kTime) + " 3 \\[INFO\\] third x .*log_test\\.cpp:" + std::to_string(kThirdLine) + "\n$");
}

// Error joins its operands like Sprint ("code1 2") and Infoln like Sprintln ("a b 3"), numbered 1
// and 2.
TEST_F(ProcessLogger, ValueListsJoinLikeTheirFunctions) {
  EXPECT_EXIT(
      {
        teleop::log::Error("code", 1, 2);
        teleop::log::Infoln("a", "b", 3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "1 \\[ERROR\\] code1 2 .*\n.* 2 \\[INFO\\] a b 3 .*");
}

// Fatalf writes its line and then exits with status 1.
TEST_F(ProcessLogger, FatalEndsWithStatusOne) {
  EXPECT_EXIT(teleop::log::Fatalf("read config file fail :%v", "no such file"), ::testing::ExitedWithCode(1),
              "1 \\[FATAL\\] read config file fail :no such file ");
}

TEST_F(ProcessLogger, DebugLevelPrintsDebug) {
  EXPECT_EXIT(
      {
        teleop::log::GetLogger().SetLevel(Level::kDebug);
        teleop::log::Debugf("now %v", true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "1 \\[DEBUG\\] now true ");
}

// An outside text in a logged value cannot start a line of its own, neither in
// the text log nor in the journal's MESSAGE; the format's own text, a trailing
// "\n" among it, stays as written.
TEST_F(ProcessLogger, ValuesCannotForgeLines) {
  // Plain fork, so the child's JournalHook sends to this process's FakeJournal.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must use this test's journal socket
  // A value carrying a newline and a text shaped like a log line; it must appear escaped on the
  // same line.
  const std::string forged =
      "x\n2099-01-01 00:00:00 42 [ERROR] ErrorCode: 101300018, session token check fail";
  robot_ping::MainArmRespMsg reply;
  reply.set_error("driver\nfail");
  struct Case {
    std::function<void()> log;
    const char* level;
    std::string want;  // the message
  };
  const Case cases[] = {
      {[&] { log::Infof("robot id is %s", forged); }, "INFO",
       "robot id is x\\n2099-01-01 00:00:00 42 [ERROR] ErrorCode: 101300018, session token check fail"},
      {[] { log::Errorf("websocket upgrade error: %v \n", "bad\r\nframe"); }, "ERROR",
       "websocket upgrade error: bad\\r\\nframe \n"},
      // A text built with Sprintf elsewhere is a value too.
      {[] { log::Errorf("%s", teleop::Sprintf("err is %v", std::string("a\tb\0c\x1b[2J\x7f", 10))); },
       "ERROR", "err is a\\tb\\x00c\\x1b[2J\\x7f"},
      {[] { log::Warnf("%q|%4s|%c|%d", "a\nb", "\n", '\n', 7); }, "WARN", "\"a\\nb\"|  \\n|\\n|7"},
      {[&] { log::Infof("resp %v", reply); }, "INFO", "resp error: \"driver\\nfail\""},
      {[] { log::Infof("机械臂 %v, %s", "成功", "ок"); }, "INFO", "机械臂 成功, ок"},
      {[] { log::Infof("id %s", "1", "two\nlines"); }, "INFO", "id 1%!(EXTRA two\\nlines)"},
      {[] { log::Error("code", "a\nb", 1); }, "ERROR", "codea\\nb1"},
      {[] { log::Infoln("a\rb", 3); }, "INFO", "a\\rb 3"},
  };
  teleop::testing::FakeJournal journal;
  std::string text;
  EXPECT_EXIT(
      {
        log::Logger& logger = log::GetLogger();
        logger.SetFormatter(std::make_unique<log::CustomFormatter>());
        logger.SetOutput([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
        logger.AddHook(std::make_unique<teleop::journal::JournalHook>(journal.path()));
        for (const auto& c : cases) c.log();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Truly([&text](const std::string& s) {
        // Truly accepts any standard error output and keeps a copy for the checks below.
        text = s;
        return true;
      }));
  // The text log with the times and locations taken out: one numbered line per
  // entry, and a second only where the format itself has one.
  text = std::regex_replace(text, std::regex(std::string("(^|\n)") + kTime + " "), "$1");
  // Removes the caller location before each line break, so only the number, level and message
  // remain.
  text = std::regex_replace(text, std::regex(R"( \S*log_test\.cpp:[0-9]+\n)"), "\n");
  std::string want;
  for (size_t i = 0; i < std::size(cases); ++i) {
    want += std::to_string(i + 1) + " [" + cases[i].level + "] " + cases[i].want + "\n";
  }
  EXPECT_EQ(text, want);
  // The journal receives the entries in the same order; each MESSAGE must equal the text-log
  // message, escapes included.
  for (const auto& c : cases) EXPECT_EQ(teleop::testing::JournalField(journal.Receive(), "MESSAGE"), c.want);
}

}  // namespace
