// The HTTP/1 codec: a request read from its bytes as they arrive (http_parser's callbacks fill
// the transport-independent Request, every bound of the head and body checked on the way, the
// framing checked strictly beside it), and the one writer of an answer's head.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/request.h"
#include "framework/http/framing.h"

namespace fw::http::transport {

// Bounds of one request: beyond them it is refused (414, 431, 413).
struct RequestBounds {
  std::size_t url_limit = 8 * 1024;     // the request target
  std::size_t field_limit = 16 * 1024;  // one header name or value
  std::size_t field_count = 100;        // header fields
  std::uint64_t body_limit = 0;         // the body (declared or received)
};

// The requests of one connection, one after another.
class Http1Reader {
 public:
  explicit Http1Reader(const RequestBounds& bounds);
  Http1Reader(const Http1Reader&) = delete;
  Http1Reader& operator=(const Http1Reader&) = delete;

  // Parses up to `size` bytes of the current request into `request` (its header fields and
  // body); returns how many it took. It stops at the end of the request (complete()) or at a
  // broken bound or malformed byte (refusal() is then the status to answer).
  std::size_t Feed(Request& request, const char* data, std::size_t size);
  // Ready for the next request on the same connection.
  void Reset();

  [[nodiscard]] bool complete() const { return complete_; }
  [[nodiscard]] int refusal() const { return refusal_; }
  [[nodiscard]] const std::string& refusal_what() const { return refusal_what_; }
  // Bytes of the current request parsed so far.
  [[nodiscard]] std::size_t message_bytes() const { return message_bytes_; }
  // True once after the head of a request whose client waits for a go-ahead before its body
  // (Expect: 100-continue).
  bool TakeContinue() { return std::exchange(continue_, false); }

  // Once complete: the method, path, query and peer into `request`; false when the target is
  // malformed.
  bool Finish(Request& request, const std::string& peer);
  [[nodiscard]] bool keep_alive() const;
  [[nodiscard]] bool http10() const { return parser_.http_major == 1 && parser_.http_minor == 0; }
  [[nodiscard]] bool head() const { return parser_.method == HTTP_HEAD; }

 private:
  static const http_parser_settings& Callbacks();
  static Http1Reader& Of(http_parser* parser) { return *static_cast<Http1Reader*>(parser->data); }
  // A broken bound, from a callback: parsing stops and the request is refused.
  int Limit(int status, std::string what);
  void HeadersComplete();

  const RequestBounds& bounds_;
  http_parser parser_{};
  Framing framing_;                                        // the same bytes, checked strictly
  Request* request_ = nullptr;                             // the request being filled (during Feed)
  std::pair<std::string, std::string>* header_ = nullptr;  // the field being parsed
  std::string url_;
  std::size_t message_bytes_ = 0;
  std::size_t field_ = 0;   // bytes of the current name or value
  std::size_t fields_ = 0;  // header fields so far
  std::uint64_t body_ = 0;
  bool last_was_value_ = true;
  bool complete_ = false;
  bool continue_ = false;
  int refusal_ = 0;
  std::string refusal_what_;
};

// The reason phrase of a status.
std::string_view Reason(int status);

// The head of an answer: status line and header fields, up to the blank line.
struct AnswerHead {
  enum class Connection { kUnsaid, kClose, kKeepAlive };
  int status = 200;
  const Headers* fields = nullptr;     // written first (their Content-Type and -Length left out)
  std::string_view content_type = {};  // none: no Content-Type
  std::string_view request_id = {};    // none: no X-Request-Id
  std::string_view date = {};          // none: no Date
  std::size_t content_length = 0;
  Connection connection = Connection::kUnsaid;
};
// Appends the head to `out`.
void WriteHead(std::string& out, const AnswerHead& head);
// A whole plain-text answer that ends the connection (the transport's refusals).
std::string ClosingAnswer(int status, std::string_view body);

}  // namespace fw::http::transport
