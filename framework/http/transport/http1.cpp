/*
 * Turns the bytes of a connection into requests and writes the heads of answers. Feed runs
 * http_parser, whose callbacks find the reader through the parser's data pointer and fill the
 * caller's Request piece by piece; the same bytes then go to framing_ for a second judgement. The
 * outcome is left in complete_ and refusal_, which can both be set. Finish splits the collected
 * target and has to run before Reset clears it for the next request. Answers do not pass through
 * the reader: WriteHead builds a head from plain values, and ClosingAnswer adds a body to it.
 */
#include "framework/http/transport/http1.h"

#include <climits>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "framework/core/text.h"
#include "framework/http/request_builder.h"

namespace fw::http::transport {

// parser_ keeps the address of this object, so a reader must stay where it was built. bounds_ is a
// reference and has to outlive it.
Http1Reader::Http1Reader(const RequestBounds& bounds) : bounds_(bounds) {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
}

// parser_ and framing_ are left alone, as they run on across the requests of the connection.
// last_was_value_ starts true so that the next header name opens a new entry; header_ is dropped
// because it points into the previous Request.
void Http1Reader::Reset() {
  url_.clear();
  message_bytes_ = 0;
  field_ = 0;
  fields_ = 0;
  body_ = 0;
  last_was_value_ = true;
  refusal_ = 0;
  refusal_what_.clear();
  complete_ = false;
  continue_ = false;
  header_ = nullptr;
}

// The same Request has to come back on each call until the message ends, because header_ points
// into its headers between calls. After a parser error no further call may follow:
// http_parser_pause accepts only a running or a paused parser.
std::size_t Http1Reader::Feed(Request& request, const char* data, std::size_t size) {
  request_ = &request;
  http_parser_pause(&parser_, 0);
  const std::size_t used = http_parser_execute(&parser_, &Callbacks(), data, size);
  request_ = nullptr;
  message_bytes_ += used;
  const auto error = HTTP_PARSER_ERRNO(&parser_);
  // Only on_message_complete pauses the parser, so this means a whole request was read.
  if (error == HPE_PAUSED) {
    complete_ = true;
  } else if (error != HPE_OK && refusal_ == 0) {
    // A bound broken in a callback also ends in a parser error, but Limit has stored its status by
    // then and that one stays. Only the parser's own errors are translated here.
    refusal_ = error == HPE_HEADER_OVERFLOW                                            ? 431
               : error == HPE_INVALID_METHOD || error == HPE_INVALID_TRANSFER_ENCODING ? 501
                                                                                       : 400;
    refusal_what_ = http_errno_description(error);
  }
  // The parser is lenient where a proxy may not be: the same bytes, judged strictly. A message
  // the parser finished where the strict reading did not is refused too.
  if (refusal_ == 0) {
    // Only the bytes the parser took are judged; what follows them belongs to the next request.
    const char* fault = framing_.Feed(std::string_view(data, used));
    if (fault == nullptr && complete_ && !framing_.at_message_start()) {
      fault = "the message ends elsewhere than its framing says";
    }
    if (fault != nullptr) {
      // complete_ may be true at this point, so a caller has to look at refusal() before
      // complete().
      refusal_ = 400;
      refusal_what_ = fault;
    }
  }
  return used;
}

int Http1Reader::Limit(int status, std::string what) {
  refusal_ = status;
  refusal_what_ = std::move(what);
  // -1 is a failure in every callback, whereas 1 from on_headers_complete would tell http_parser
  // to skip the body and go on.
  return -1;
}

const http_parser_settings& Http1Reader::Callbacks() {
  // Built once and shared by all readers: the lambdas capture nothing and reach their reader
  // through Of.
  static const http_parser_settings settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_url = [](http_parser* p, const char* at, std::size_t length) {
      Http1Reader& self = Of(p);
      // The target can arrive in several pieces, so the sum is bounded: with a limit of 8192,
      // pieces of 8000 and 192 bytes pass and one more byte answers 414.
      if (self.url_.size() + length > self.bounds_.url_limit) {
        return self.Limit(414, "request target too long");
      }
      self.url_.append(at, length);
      return 0;
    };
    s.on_header_field = [](http_parser* p, const char* at, std::size_t length) {
      Http1Reader& self = Of(p);
      // A name cut by the end of a read comes in several calls; only the first, right after a
      // value, opens an entry and counts it.
      if (self.last_was_value_) {
        self.last_was_value_ = false;
        self.field_ = 0;
        // With a field_count of 100 the 101st field is refused. Trailing fields of a chunked body
        // come through here too and add to the same count.
        if (++self.fields_ > self.bounds_.field_count) {
          return self.Limit(431, "too many header fields");
        }
        self.header_ = &self.request_->headers.Emplace();
      }
      // No white space may stand between a field name and its colon: a proxy may read
      // "Transfer-Encoding : chunked" otherwise than this server does.
      if (std::string_view(at, length).find_first_of(" \t") != std::string_view::npos) {
        return self.Limit(400, "white space between a header name and its colon");
      }
      self.field_ += length;
      if (self.field_ > self.bounds_.field_limit) return self.Limit(431, "header name too long");
      self.header_->first.append(at, length);
      return 0;
    };
    s.on_header_value = [](http_parser* p, const char* at, std::size_t length) {
      Http1Reader& self = Of(p);
      // The first piece of a value restarts field_, so name and value each have the whole
      // field_limit.
      if (!self.last_was_value_) {
        self.last_was_value_ = true;
        self.field_ = 0;
      }
      self.field_ += length;
      if (self.field_ > self.bounds_.field_limit) return self.Limit(431, "header value too long");
      self.header_->second.append(at, length);
      return 0;
    };
    s.on_headers_complete = [](http_parser* p) {
      Http1Reader& self = Of(p);
      // ULLONG_MAX is http_parser's mark for no Content-Length; such a body is bounded in on_body
      // as it arrives.
      if (p->content_length != ULLONG_MAX && p->content_length > self.bounds_.body_limit) {
        return self.Limit(413, "declared body too large");
      }
      self.last_was_value_ = true;  // trailing fields of a chunked body count afresh
      self.field_ = 0;
      // This runs inside http_parser_execute, so framing_ is told the body's length before Feed
      // hands it the bytes that ended the head.
      self.framing_.Body(p->content_length == ULLONG_MAX ? 0 : p->content_length,
                         (p->flags & F_CHUNKED) != 0);
      self.HeadersComplete();
      return 0;
    };
    s.on_body = [](http_parser* p, const char* at, std::size_t length) {
      Http1Reader& self = Of(p);
      self.body_ += length;
      if (self.body_ > self.bounds_.body_limit) return self.Limit(413, "body too large");
      self.request_->body.append(at, length);
      return 0;
    };
    s.on_message_complete = [](http_parser* p) {
      // Pausing stops the parser right behind this request, so pipelined bytes stay unread. The
      // callback still returns 0, as another value would replace the pause with an error.
      http_parser_pause(p, 1);
      return 0;
    };
    return s;
  }();
  return settings;
}

void Http1Reader::HeadersComplete() {
  const Headers& headers = request_->headers;
  const bool has_body = parser_.content_length > 0 || (parser_.flags & F_CHUNKED) != 0;
  continue_ = parser_.http_major == 1 && parser_.http_minor >= 1 && has_body &&
              EqualsIgnoreCase(TrimBlanks(headers.Get("Expect")), "100-continue");
  if (parser_.content_length != ULLONG_MAX && parser_.content_length > 0) {
    // The length is within body_limit here, because on_headers_complete checks it before calling
    // this method.
    request_->body.reserve(static_cast<std::size_t>(parser_.content_length));
  }
}

bool Http1Reader::keep_alive() const {
  // After an upgrade or a CONNECT the next bytes may be another protocol, so the connection is not
  // kept for more requests.
  return http_should_keep_alive(&parser_) != 0 && parser_.upgrade == 0;
}

bool Http1Reader::Finish(Request& request, const std::string& peer) {
  request.method = http_method_str(static_cast<http_method>(parser_.method));
  std::string_view target = url_;
  std::string_view path;
  std::string_view query;
  if (!target.empty() && target.front() == '/') {
    const auto end = target.find('#');
    if (end != std::string_view::npos) target = target.substr(0, end);
    // The split comes before decoding, so an encoded question mark stays in the path: "/a%3Fb?x=1"
    // gives the raw path "/a%3Fb" and the query "x=1".
    const auto mark = target.find('?');
    path = target.substr(0, mark);
    if (mark != std::string_view::npos) query = target.substr(mark + 1);
  } else if (target == "*") {
    path = target;
  } else {
    http_parser_url parts;
    http_parser_url_init(&parts);
    // An absolute target, with scheme and host. The 0 says this is not a CONNECT target, so a bare
    // host:port fails here and Finish returns false.
    if (http_parser_parse_url(url_.data(), url_.size(), 0, &parts) != 0) return false;
    if ((parts.field_set & (1 << UF_PATH)) != 0) {
      path = target.substr(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
    } else {
      path = "/";
    }
    if ((parts.field_set & (1 << UF_QUERY)) != 0) {
      query = target.substr(parts.field_data[UF_QUERY].off, parts.field_data[UF_QUERY].len);
    }
  }
  request.path = PercentDecode(path, false);
  request.raw_path.assign(path);
  request.raw_query.assign(query);
  request.remote_address = peer;
  return true;
}

std::string_view Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      // A status without a case still gets a phrase: 418 is written as "HTTP/1.1 418 Status".
      return "Status";
  }
}

void WriteHead(std::string& out, const AnswerHead& head) {
  const auto field = [&out](std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  };
  fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", head.status, Reason(head.status));
  if (head.fields != nullptr) {
    for (const auto& [name, value] : head.fields->items()) {
      // Both are written below from `head`; copying them here would send them twice, perhaps with
      // a length that differs from the body's.
      if (EqualsIgnoreCase(name, "Content-Type") || EqualsIgnoreCase(name, "Content-Length")) {
        continue;
      }
      field(name, value);
    }
  }
  if (!head.content_type.empty()) field("Content-Type", head.content_type);
  if (!head.request_id.empty()) field("X-Request-Id", head.request_id);
  if (!head.date.empty()) field("Date", head.date);
  fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", head.content_length);
  // kUnsaid writes nothing and leaves the default of HTTP/1.1, a connection that stays open.
  if (head.connection == AnswerHead::Connection::kClose) {
    out += "Connection: close\r\n";
  } else if (head.connection == AnswerHead::Connection::kKeepAlive) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
}

std::string ClosingAnswer(int status, std::string_view body) {
  std::string out;
  WriteHead(out, AnswerHead{.status = status,
                            .content_type = "text/plain; charset=utf-8",
                            .content_length = body.size(),
                            .connection = AnswerHead::Connection::kClose});
  out += body;
  return out;
}

}  // namespace fw::http::transport
