/*
 * Sets the cross-origin headers from what the request itself carries, then either ends an OPTIONS
 * request or hands over to the next step. The allowed origin comes from Origin or Referer, and the
 * allowed headers are a fixed list extended by the names the client asks for. Both helpers only
 * read the request; the middleware alone writes to the response.
 */
#include "internal/middleware/cors.h"
#include "framework/core/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace middleware {
namespace {

// Used for lookups, while kAllowedHeadersText is what gets sent. A name added to one must be added
// to the other, or it is sent twice or not at all.
constexpr std::array<std::string_view, 8> kAllowedHeaders = {
    "Origin", "Content-Type",  "Accept",       "User-Agent",
    "Cookie", "Authorization", "X-Auth-Token", "X-Requested-With"};
constexpr const char* kAllowedHeadersText =
    "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";
constexpr const char* kAllowedMethods = "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE";

// "scheme://host" of an absolute URL, or nothing when `url` is not one.
std::string SchemeAndHost(std::string_view url) {
  const auto sep = url.find("://");
  // Refusing an empty scheme here also makes the front() call below valid.
  if (sep == std::string_view::npos || sep == 0) return {};
  const std::string_view scheme = url.substr(0, sep);
  // The cast matters: std::isalnum is undefined for negative char values, which non-ASCII bytes
  // can be.
  const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  if (!scheme_ok || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The host keeps its port; user information is not part of it.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.empty()) return {};
  return std::string(scheme) + "://" + std::string(rest);
}

// Origin wins over Referer, and "*" is used when both are empty. A Referer that SchemeAndHost
// cannot cut is returned unchanged.
std::string AllowOrigin(const fw::Request& request) {
  if (std::string origin = request.headers.Get("Origin"); !origin.empty()) return origin;
  if (std::string referer = request.headers.Get("Referer"); !referer.empty()) {
    std::string origin = SchemeAndHost(referer);
    return origin.empty() ? referer : origin;
  }
  return "*";
}

// The eight default headers, then every requested one not among them (exact comparison).
std::string AllowHeaders(const fw::Request& request) {
  std::string out = kAllowedHeadersText;
  // Owns the text that `rest` and `name` point into, so it has to live as long as the loop.
  const std::string requested = request.headers.Get("Access-Control-Request-Headers");
  std::string_view rest = requested;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // Without a comma left, substr takes the whole remainder and the next line ends the loop. A
    // request for "Accept, X-A,,x-a" appends ",X-A,x-a": Accept is already listed, the empty item
    // is skipped, and case variants count as different names.
    const std::string_view name = fw::Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    if (std::find(kAllowedHeaders.begin(), kAllowedHeaders.end(), name) != kAllowedHeaders.end()) {
      continue;
    }
    out += ',';
    out += name;
  }
  return out;
}

}  // namespace

fw::http::Middleware Cors() {
  return [](const fw::Ctx& ctx, const fw::http::Next& next) {
    fw::RequestState* state = ctx.request();
    if (state == nullptr) return next();
    const fw::Request& request = state->request;
    fw::Headers& headers = state->response.headers;
    // The headers are set before next() so that they are already in place when a later step stops
    // with an error.
    headers.Set("Access-Control-Allow-Origin", AllowOrigin(request));
    headers.Set("Access-Control-Allow-Credentials", "true");
    headers.Set("Access-Control-Max-Age", "3628800");
    headers.Set("Access-Control-Allow-Methods", kAllowedMethods);
    headers.Set("Access-Control-Allow-Headers", AllowHeaders(request));
    if (request.method == "OPTIONS") {
      state->response.status = 200;
      return;  // a preflight ends here: no authentication, no permission check, no handler
    }
    next();
  };
}

}  // namespace middleware
