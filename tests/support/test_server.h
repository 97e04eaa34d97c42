// An in-process HTTP server for tests: serves a router on 127.0.0.1 at a free port and stops
// when the object goes out of scope.
#pragma once

#include <memory>

#include "framework/http/router.h"
#include "framework/http/server.h"
#include "tests/support/http_client.h"

namespace test_support {

class TestServer {
 public:
  // `options.address` is replaced by 127.0.0.1:0. A failed start is reported as a test failure
  // (started() is false then).
  explicit TestServer(fw::http::Router router, fw::http::ServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] int port() const { return server_->port(); }
  [[nodiscard]] HttpClient Client() const { return HttpClient(port()); }
  [[nodiscard]] fw::http::Server& server() { return *server_; }

 private:
  std::unique_ptr<fw::http::Server> server_;
  bool started_ = false;
};

}  // namespace test_support
