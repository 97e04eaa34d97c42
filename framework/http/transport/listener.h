// The listening socket and the acceptor: accepts while below the connection limit, keeps each
// client address within its share of connections, and hands each connection to the loop with
// the fewest.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "framework/http/metrics.h"
#include "framework/http/transport/loop_server.h"
#include "framework/http/transport/shared.h"

namespace fw::http::transport {

// A non-blocking socket listening on `address` ("host:port", port 0: any free one); the port
// bound goes to `bound_port`.
Result<int> Listen(const std::string& address, int& bound_port);

class Acceptor {
 public:
  // `sleep` waits for the given time and answers false when the server stops meanwhile.
  Acceptor(Shared& shared, std::vector<std::unique_ptr<LoopServer>>& loops,
           std::function<bool(std::chrono::milliseconds)> sleep)
      : shared_(shared), loops_(loops), metrics_(shared.router), sleep_(std::move(sleep)) {}

  // Accepts on `listen_fd` until the server stops.
  void Run(int listen_fd);
  // Connections refused at accept.
  [[nodiscard]] const Metrics& metrics() const { return metrics_; }

 private:
  LoopServer* LeastLoaded();
  // At the limit, with clients waiting in the backlog: each loop closes the connections that
  // waited longest for a request.
  void MakeRoom();
  void Hand(int fd, std::string peer, std::string address, AddressShare* share);

  Shared& shared_;
  std::vector<std::unique_ptr<LoopServer>>& loops_;
  Metrics metrics_;
  std::function<bool(std::chrono::milliseconds)> sleep_;
  std::size_t next_loop_ = 0;
};

}  // namespace fw::http::transport
