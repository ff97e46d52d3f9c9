/*
 * Gives the cloud tests one shared static Clients object, built from the endpoints in conf::Get().
 * The helpers fill or read its stubs, and ResetClients clears both it and the library's own test
 * state. CloudTest::SetUp clears the clients and the envs config, points TELEOP_TEST_CA_BUNDLE at
 * the test CA, and sends log lines into a string under a mutex. TearDown sends the log back to
 * stderr before the fixture that owns the string goes away.
 */
#pragma once

// Shared set-up of the cloud tests: each test starts without clients, with
// the test CA as the CA bundle and the log captured.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "cloud/grpc_client.h"
#include "conf/config.h"
#include "log/log.h"

namespace teleop::cloud::testing {

inline std::string TestCaBundle() {
  const char* dir = std::getenv("TEST_CERT_DIR");
  // Returns an empty path when TEST_CERT_DIR is unset; SetUp's assertion stops the test before
  // that path is used.
  return dir != nullptr ? std::string(dir) + "/ca.pem" : std::string();
}

// The clients of the running test, made from conf::Get()'s endpoints.
inline Clients& TestClients() {
  static Clients clients;
  return clients;
}
inline std::string InitArm() {
  return InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &TestClients());
}
inline std::string InitSession() {
  return InitializeSessionManageServiceClient(conf::Get().EnvsConfig.SessionServer.Addr, &TestClients());
}
inline arm_control::ArmControlStreamServer::StubInterface* armControlClient() {
  return TestClients().armControlClient.get();
}
inline session_manage::SessionManageService::StubInterface* sessionManageClient() {
  return TestClients().sessionManageClient.get();
}
inline Connection ConnectTunnel() { return cloud::ConnectTunnel(conf::Get().EnvsConfig.TunnelOutter.Addr); }

inline void ResetClients() {
  ResetClientsForTest();
  TestClients() = {};
}

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests cannot run without the test_certs fixture, so the test stops here if TEST_CERT_DIR
    // is unset.
    ASSERT_NE(std::getenv("TEST_CERT_DIR"), nullptr) << "needs the test_certs fixture";
    ResetClients();
    conf::Get().EnvsConfig = {};
    setenv("TELEOP_TEST_CA_BUNDLE", TestCaBundle().c_str(), 1);
    // The callback captures this, so TearDown must restore the output before the fixture is
    // destroyed.
    log::GetLogger().SetOutput([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mu_);
      log_.append(line);
    });
  }
  void TearDown() override {
    ResetClients();
    log::GetLogger().SetOutput(
        [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
  }

  std::string Log() {
    std::lock_guard<std::mutex> lock(log_mu_);
    return log_;
  }

 private:
  std::mutex log_mu_;
  std::string log_;
};

}  // namespace teleop::cloud::testing
