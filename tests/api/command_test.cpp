// The command "main" run as the process runs it: started from its configuration file, stopped
// by SIGTERM (after its drain) or SIGINT; the last log lines reach the log file before it
// returns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "internal/cmd/app.h"
#include "tests/api/app_env.h"
#include "tests/support/eventually.h"

namespace api_test {
namespace {

// A port nobody listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How the command stops on a signal. SIGTERM first drains for server.drainDelay seconds:
// /readyz answers 503 "stopping" on new connections while every other request is still served;
// with no delay, or on SIGINT, it stops at once. Either way it returns 0 and the last log lines
// reach the file.
struct StopCase {
  const char* name;
  int signal;
  const char* drain_delay;
  bool drains;
};

class CommandStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CommandStop, SignalStopsTheServerAndKeepsItsLastLogLines) {
  const StopCase& c = GetParam();
  const std::string dir = ::testing::TempDir();
  const std::string config_path = dir + "brimlet_command_test.yaml";
  const std::string log_path = dir + "brimlet_command_test.log";
  std::remove(log_path.c_str());
  {
    std::ofstream out(config_path);
    out << TestConfigYaml(State().db);
  }
  const int port = FreePort();
  ASSERT_GT(port, 0);
  // Info lines are flushed only periodically, and not within the test: only the way out of the
  // command can bring them to the file.
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ::setenv("APP_CONFIG", config_path.c_str(), 1);
  ::setenv("APP_SERVER_ADDRESS", address.c_str(), 1);
  ::setenv("APP_SERVER_DRAINDELAY", c.drain_delay, 1);
  ::setenv("APP_LOGGER_LEVEL", "info", 1);
  ::setenv("APP_LOGGER_PATH", log_path.c_str(), 1);
  ::setenv("APP_LOGGER_FLUSHINTERVAL", "3600", 1);

  int exit_code = -1;
  std::atomic<bool> returned{false};
  std::thread command([&exit_code, &returned] {
    char name[] = "brimlet";
    char* argv[] = {name, nullptr};
    exit_code = cmd::Main(1, argv);
    returned = true;
  });
  const test_support::HttpClient client(port);
  const bool serving = test_support::Eventually([&] { return client.Get("/readyz").status == 200; },
                                                std::chrono::seconds(6));
  // The command waits for the signal with it blocked in its thread: it is delivered there.
  ::pthread_kill(command.native_handle(), c.signal);
  if (c.drains) {
    // Draining: not ready, yet alive and answering routes (each request on a new connection).
    test_support::HttpResponse ready;
    test_support::Eventually([&] { return (ready = client.Get("/readyz")).status == 503; });
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "stopping");
    EXPECT_EQ(client.Get("/livez").status, 200);
    EXPECT_EQ(client.Get("/book/app/list?page=1&size=1").status, 200);
    EXPECT_FALSE(returned.load()) << "the command returned before its drain was over";
  }
  command.join();
  for (const char* name : {"APP_CONFIG", "APP_SERVER_ADDRESS", "APP_SERVER_DRAINDELAY",
                           "APP_LOGGER_LEVEL", "APP_LOGGER_PATH", "APP_LOGGER_FLUSHINTERVAL"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(serving) << "the command did not serve on " << address;
  EXPECT_EQ(exit_code, 0);
  EXPECT_NE(client.Get("/livez").status, 200) << "still listening after the command returned";

  const std::string log = ReadFile(log_path);
  for (const std::string& line :
       {"[info] http server started on port " + std::to_string(port),
        std::string("[info] received signal ") + std::to_string(c.signal) + ", stopping",
        std::string("[info] http server stopped")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  const std::string drain_line = std::string("[info] draining: /readyz answers 503 for ") +
                                 c.drain_delay + " s before the listener closes";
  EXPECT_EQ(log.find(drain_line) != std::string::npos, c.drains) << drain_line << "\nin:\n" << log;
  // The test binary's own server keeps logging through the standard output logger.
  ASSERT_TRUE(fw::log::Init(TestConfig(State().db)));
  std::remove(log_path.c_str());
  std::remove(config_path.c_str());
}

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandStop,
                         ::testing::Values(StopCase{"SigtermDrainsFirst", SIGTERM, "1", true},
                                           StopCase{"SigtermWithoutDrain", SIGTERM, "0", false},
                                           StopCase{"SigintStopsAtOnce", SIGINT, "1", false}),
                         StopCaseName);

}  // namespace
}  // namespace api_test
