/*
 * Resolves a host and begins a TCP connect without waiting for the handshake; the socket sits in
 * an owner that closes it on each failure return.
 */
#include "framework/io/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fw::io {

UniqueFd::~UniqueFd() {
  // A moved-from or released owner holds -1 and closes nothing; 0 is a valid descriptor.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<UniqueFd, std::string> StartConnect(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string("connect failed: ") + ::gai_strerror(rc));
  }
  // Frees the address list on every return, but not before connect has read ai_addr from it.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(std::string("connect failed: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // EINPROGRESS is no failure: the handshake goes on after the return, and its outcome shows up
  // later in SO_ERROR.
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    return std::unexpected(std::string("connect failed: ") + std::strerror(errno));
  }
  return fd;
}

}  // namespace fw::io
