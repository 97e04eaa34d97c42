// The command "main" run as the process runs it: started from its configuration file, stopped
// by SIGTERM; the last log lines reach the log file before it returns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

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

TEST(Command, SigtermStopsTheServerAndKeepsItsLastLogLines) {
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
  ::setenv("APP_LOGGER_LEVEL", "info", 1);
  ::setenv("APP_LOGGER_PATH", log_path.c_str(), 1);
  ::setenv("APP_LOGGER_FLUSHINTERVAL", "3600", 1);

  int exit_code = -1;
  std::thread command([&exit_code] {
    char name[] = "brimlet";
    char* argv[] = {name, nullptr};
    exit_code = cmd::Main(1, argv);
  });
  const test_support::HttpClient client(port);
  bool serving = false;
  for (int i = 0; i < 300 && !serving; ++i) {
    serving = client.Get("/livez").status == 200;
    if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The command waits for the signal with it blocked in its thread: it is delivered there.
  ::pthread_kill(command.native_handle(), SIGTERM);
  command.join();
  for (const char* name : {"APP_CONFIG", "APP_SERVER_ADDRESS", "APP_LOGGER_LEVEL",
                           "APP_LOGGER_PATH", "APP_LOGGER_FLUSHINTERVAL"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(serving) << "the command did not serve on " << address;
  EXPECT_EQ(exit_code, 0);

  const std::string log = ReadFile(log_path);
  for (const std::string& line :
       {"[info] http server started on port " + std::to_string(port),
        std::string("[info] received signal ") + std::to_string(SIGTERM) + ", stopping",
        std::string("[info] http server stopped")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  // The test binary's own server keeps logging through the standard output logger.
  ASSERT_TRUE(fw::log::Init(TestConfig(State().db)));
  std::remove(log_path.c_str());
  std::remove(config_path.c_str());
}

}  // namespace
}  // namespace api_test
