// A socket descriptor owned by one object, and the start of a non-blocking connect.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace fw::io {

// Closes its descriptor when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  [[nodiscard]] int get() const { return fd_; }
  // The descriptor is the caller's from now on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A non-blocking TCP socket (TCP_NODELAY) whose connect to `host`:`port` has begun (or, on
// loopback, often ended already): the caller waits for it to become writable and reads SO_ERROR.
// A failure is a text ("connect failed: ...").
std::expected<UniqueFd, std::string> StartConnect(const std::string& host, int port);

}  // namespace fw::io
