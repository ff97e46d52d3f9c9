#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <thread>

#include "log/log.h"

namespace {

using teleop::log::Level;

std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A logger as the process builds it, writing into a string.
struct Captured {
  std::unique_ptr<teleop::log::Logger> logger;
  std::shared_ptr<std::string> out = std::make_shared<std::string>();
  Captured() {
    logger = teleop::log::NewLogger(TempFile("cgroup-plain", "0::/user.slice/session-1.scope\n"));
    logger->SetOutput([out = out](std::string_view s) { out->append(s); });
  }
};

constexpr const char* kTime = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{0,8}[1-9])?)";

TEST(CustomFormatter, NumberedLinesWithLocation) {
  Captured c;
  c.logger->Log(Level::kInfo, "one", {{"CODE_FILE", "/src/a.cpp"}, {"CODE_LINE", "10"}});
  c.logger->Log(Level::kDebug, "skipped", {});  // above the level: no number used
  c.logger->Log(Level::kWarning, "two", {{"CODE_FILE", "/src/a.cpp"}, {"CODE_LINE", "57"}});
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
  EXPECT_EQ(teleop::log::LevelText(static_cast<Level>(9)), "UNKNOWN");
}

TEST(CustomFormatter, ConcurrentLinesKeepTheirOrder) {
  Captured c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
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
  EXPECT_FALSE(teleop::log::IsService(::testing::TempDir() + "no-such-cgroup"));
  EXPECT_FALSE(teleop::log::IsService(::testing::TempDir()));  // a directory
  EXPECT_TRUE(teleop::log::IsService(TempFile("cgroup-svc", "0::/system.slice/t.service\n")));
}

// The level functions on the process-wide logger, in a fresh process each.
class ProcessLogger : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

constexpr int kThirdLine = __LINE__ + 5;
void LogThreeLines() {
  teleop::log::Infof("first");
  teleop::log::Debugf("not printed at info");
  teleop::log::Warnf("second %d", 2);
  teleop::log::Infof("third %s", "x");
}

TEST_F(ProcessLogger, ThirdLineCarriesItsNumberAndCaller) {
  EXPECT_EXIT(
      {
        LogThreeLines();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      std::string(kTime) + " 3 \\[INFO\\] third x .*log_test\\.cpp:" + std::to_string(kThirdLine) + "\n$");
}

TEST_F(ProcessLogger, ValueListsJoinLikeTheirFunctions) {
  EXPECT_EXIT(
      {
        teleop::log::Error("code", 1, 2);
        teleop::log::Infoln("a", "b", 3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "1 \\[ERROR\\] code1 2 .*\n.* 2 \\[INFO\\] a b 3 .*");
}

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

}  // namespace
