/*
 * Tests the journal's native-protocol client and the logger's journal mode, using FakeJournal as
 * the receiving socket. The checks cover the exact datagram bytes, a large entry, a socket path
 * with nothing behind it, field-name mapping and level-to-priority mapping. For a process whose
 * cgroup text marks it as a service, output must go only to the journal, and the process must exit
 * with status 2 when the journal is absent. A last test starts a real journald namespace instance
 * when the machine allows it, and reads the entry back through journalctl.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_journal.h"
#include "log/journal.h"

namespace {

namespace journal = teleop::journal;
using teleop::log::Level;
using teleop::testing::FakeJournal;

// The 8-byte little-endian length that precedes a value written in the binary form of the
// protocol.
std::string Le64(uint64_t n) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((n >> (8 * i)) & 0xff);
  return s;
}

TEST(JournalClient, ExactDatagrams) {
  FakeJournal j;
  journal::Client client(j.path());
  ASSERT_TRUE(client.Enabled());
  EXPECT_EQ(client.Send("hello", 6, {{"CODE_FILE", "/a.cpp"}, {"CODE_LINE", "3"}}), "");
  // Values without a newline go out as NAME=value lines, with PRIORITY first and MESSAGE second.
  EXPECT_EQ(j.Receive(), "PRIORITY=6\nMESSAGE=hello\nCODE_FILE=/a.cpp\nCODE_LINE=3\n");
  EXPECT_EQ(client.Send("two\nlines", 4, {{"MULTI", "a\nb"}}), "");
  // A value containing a newline uses the binary form: the name, a newline, its length, the bytes
  // and a newline. "two\nlines" is 9 bytes, hence Le64(9).
  EXPECT_EQ(j.Receive(), "PRIORITY=4\nMESSAGE\n" + Le64(9) + "two\nlines\nMULTI\n" + Le64(3) + "a\nb\n");
}

TEST(JournalClient, LargeEntryGoesThroughMemfd) {
  FakeJournal j;
  // A 4 MiB message. FakeJournal::Receive reads a passed memfd back out, so the expected text has
  // the same layout as a small entry.
  const std::string big(4 << 20, 'x');
  EXPECT_EQ(journal::Client(j.path()).Send(big, 6, {}), "");
  EXPECT_EQ(j.Receive(), "PRIORITY=6\nMESSAGE=" + big + "\n");
}

TEST(JournalClient, UnreachableJournal) {
  // Nothing is bound at this path, so the client reports itself disabled, and Send returns an
  // error text instead of throwing.
  journal::Client client(::testing::TempDir() + "no-journal-here");
  EXPECT_FALSE(client.Enabled());
  EXPECT_NE(client.Send("x", 6, {}), "");
}

TEST(Journal, FieldNamesAndPriorities) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"code.file", "CODE_FILE"}, {"_private", "PRIVATE"}, {"__two", "_TWO"}, {"a b-c", "A_B_C"},
      {"Zähler", "Z_HLER"},       {"x\xff", "X_"},        {"REQ_ID", "REQ_ID"}, {"9lives", "9LIVES"},
  };
  for (const auto& c : cases) EXPECT_EQ(journal::StringifyKey(c.in), c.want) << c.in;
  // The levels map to syslog priority numbers.
  EXPECT_EQ(journal::Priority(Level::kPanic), 0);
  EXPECT_EQ(journal::Priority(Level::kFatal), 2);
  EXPECT_EQ(journal::Priority(Level::kError), 3);
  EXPECT_EQ(journal::Priority(Level::kWarning), 4);
  EXPECT_EQ(journal::Priority(Level::kInfo), 6);
  EXPECT_EQ(journal::Priority(Level::kDebug), 7);
}

std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Journal, ServiceLogsOnlyToTheJournal) {
  // The fast style runs the statement in a plain fork, so the child shares this FakeJournal's
  // bound socket. A re-executed child would build its own FakeJournal at another path.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must use this test's socket
  FakeJournal j;
  // A cgroup file ending in ".service" makes NewLogger treat the process as a service.
  const std::string cgroup = TempFile("cgroup-service", "0::/system.slice/teleop.service\n");
  // Nothing may reach standard error.
  EXPECT_EXIT(
      {
        auto logger = teleop::log::NewLogger(cgroup, j.path());
        logger->Log(Level::kWarning, "Use config file x", {{"CODE_FILE", "/m.cpp"}, {"CODE_LINE", "7"}});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  // The logger announces itself first, at priority 6, and only then sends the warning.
  EXPECT_EQ(j.Receive(), "PRIORITY=6\nMESSAGE=Journal logging enabled\n");
  EXPECT_EQ(j.Receive(), "PRIORITY=4\nMESSAGE=Use config file x\nCODE_FILE=/m.cpp\nCODE_LINE=7\n");
}

TEST(Journal, ServiceWithoutJournalEndsAbnormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string cgroup = TempFile("cgroup-service2", "0::/system.slice/teleop.service\n");
  // With no journal at the given path, the service logger prints this text and exits with status
  // 2.
  EXPECT_EXIT(teleop::log::NewLogger(cgroup, ::testing::TempDir() + "absent-journal"),
              ::testing::ExitedWithCode(2), "Journal not available but user requests we log to it. Ignoring");
}

// Against a real journald namespace instance, where one can be started.
TEST(Journal, RealJournaldKeepsFields) {
  const char* journald = "/lib/systemd/systemd-journald";
  // The test needs the journald binary, root and journalctl; without any of them it is skipped.
  if (::access(journald, X_OK) != 0 || ::geteuid() != 0 || ::access("/usr/bin/journalctl", X_OK) != 0) {
    GTEST_SKIP() << "no journald to start here";
  }
  // The namespace name includes the pid, so concurrent runs use separate instances and sockets.
  const std::string ns = "teleoptest" + std::to_string(::getpid());
  const std::string socket = "/run/systemd/journal." + ns + "/socket";
  // The child replaces itself with journald for the namespace; _exit(127) keeps a failed exec from
  // returning into the test.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(journald, journald, ns.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Runs at scope exit, also after a skip or a failed ASSERT: it stops and reaps journald, then
  // deletes that namespace's journal files and runtime folder.
  struct Cleanup {
    pid_t pid;
    std::string ns;
    ~Cleanup() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator("/var/log/journal", ec)) {
        if (e.path().extension() == "." + ns) std::filesystem::remove_all(e.path(), ec);
      }
      std::filesystem::remove_all("/run/systemd/journal." + ns, ec);
    }
  } cleanup{pid, ns};
  journal::Client client(socket);
  // Polls for up to 5 s (50 × 100 ms) until the namespace socket accepts datagrams.
  for (int i = 0; i < 50 && !client.Enabled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!client.Enabled()) GTEST_SKIP() << "journald did not start";

  ASSERT_EQ(client.Send("teleop journal test", 4, {{"REQ_ID", "42"}, {"MULTI", "line1\nline2"}}), "");
  nlohmann::json found;
  // Retries for up to about 3 s, since journald may not have stored the entry when the first query
  // runs.
  for (int i = 0; i < 30 && found.is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string cmd = "journalctl --namespace=" + ns + " -o json --no-pager MESSAGE='teleop journal test'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    // With -o json, journalctl prints one object per line; the first line is the entry.
    if (auto nl = out.find('\n'); nl != std::string::npos) found = nlohmann::json::parse(out.substr(0, nl));
  }
  ASSERT_FALSE(found.is_null());
  EXPECT_EQ(found["PRIORITY"], "4");
  EXPECT_EQ(found["REQ_ID"], "42");
  EXPECT_EQ(found["MULTI"], "line1\nline2");
}

}  // namespace
