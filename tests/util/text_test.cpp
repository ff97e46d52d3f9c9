/*
 * Table-driven checks that SplitHostPort splits an address at the port's colon and removes an IPv6
 * host's brackets, and that EqualFold compares case only for ASCII letters.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace teleop::util {
namespace {

TEST(Text, SplitHostPort) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    const char* port;
  };
  // An empty host or an empty port is accepted; a missing colon after the bracket, an unclosed
  // bracket or no colon at all fails.
  const Case cases[] = {
      {"127.0.0.1:8443", true, "127.0.0.1", "8443"},
      {":8443", true, "", "8443"},
      {"[::1]:9001", true, "::1", "9001"},
      {"localhost:", true, "localhost", ""},
      {"::1:9001", false, "", ""},  // an IPv6 host needs its brackets
      {"[::1]9001", false, "", ""},
      {"[::1", false, "", ""},
      {"localhost", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string host, port;
    ASSERT_EQ(SplitHostPort(c.address, &host, &port), c.ok);
    // On failure, host and port are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(Text, EqualFoldIgnoresOnlyAsciiCase) {
  EXPECT_TRUE(EqualFold("Sec-WebSocket-Key", "sec-websocket-key"));
  EXPECT_TRUE(EqualFold("", ""));
  EXPECT_FALSE(EqualFold("debug", "debug "));
  EXPECT_FALSE(EqualFold("\xc3\x84", "\xc3\xa4"));  // Ä and ä: not ASCII
}

}  // namespace
}  // namespace teleop::util
