/*
 * Ties a server's running time to an object: the constructor overwrites the address before moving
 * the options in, since port 0 makes the system choose a free port, and the destructor stops it.
 */
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace test_support {

TestServer::TestServer(fw::http::Router router, fw::http::ServerOptions options) {
  options.address = "127.0.0.1:0";
  server_ = std::make_unique<fw::http::Server>(std::move(options), std::move(router));
  auto status = server_->Start();
  started_ = status.has_value();
  if (!started_) ADD_FAILURE() << "test server did not start: " << status.error().What();
}

TestServer::~TestServer() {
  server_->Stop();
}

}  // namespace test_support
