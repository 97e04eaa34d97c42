/*
 * Turns a text such as host, host:port or [IPv6]:port into an Endpoint and back; Describe puts
 * brackets around a host that contains a colon, so ParseEndpoint can read the text of a valid
 * endpoint again.
 */
#include "framework/redis/redis.h"

#include <charconv>

namespace fw::redis {

std::optional<Endpoint> ParseEndpoint(const std::string& text, int default_port) {
  std::string host = text;
  std::optional<std::string> port_text;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      // For "[::1]:6380" `close` is 4, so the port text starts at index 6 and the host becomes
      // "::1".
      port_text = host.substr(close + 2);
    }
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    if (host.find(':') != colon) return std::nullopt;  // a bare IPv6 address needs brackets
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  int port = default_port;
  if (port_text) {
    port = 0;
    const auto [end, ec] =
        std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
    // "redis:6380x" stops before the end and "redis:" has no digits: both fail rather than fall
    // back to default_port.
    if (ec != std::errc() || end != port_text->data() + port_text->size()) return std::nullopt;
  }
  if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
  return Endpoint{host, port};
}

std::string Describe(const Endpoint& at) {
  return at.host.find(':') != std::string::npos ? "[" + at.host + "]:" + std::to_string(at.port)
                                                : at.host + ":" + std::to_string(at.port);
}

}  // namespace fw::redis
