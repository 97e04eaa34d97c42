// The strict framing check of requests (framework/http/framing.h), run beside the parser the way
// the transport runs it: the parser takes the bytes up to the end of a message, the check judges
// the same bytes, told by the parser how each body is framed. The first input byte picks the size
// of the pieces the rest arrives in.
#include <http_parser.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/http/framing.h"
#include "fuzz/drivers.h"

namespace fuzz {
namespace {

struct Verdict {
  std::vector<std::size_t> ends;  // where each accepted message ended
  bool refused = false;
  bool operator==(const Verdict&) const = default;
};

struct Reader {
  http_parser parser{};
  fw::http::Framing framing;
  bool complete = false;
};

Verdict Read(std::string_view input, std::size_t piece) {
  static const http_parser_settings settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_headers_complete = [](http_parser* p) {
      auto& reader = *static_cast<Reader*>(p->data);
      reader.framing.Body(p->content_length == ULLONG_MAX ? 0 : p->content_length,
                          (p->flags & F_CHUNKED) != 0);
      return 0;
    };
    s.on_message_complete = [](http_parser* p) {
      static_cast<Reader*>(p->data)->complete = true;
      http_parser_pause(p, 1);
      return 0;
    };
    return s;
  }();
  Reader reader;
  http_parser_init(&reader.parser, HTTP_REQUEST);
  reader.parser.data = &reader;
  Verdict verdict;
  std::size_t at = 0;  // bytes taken so far
  for (std::size_t arrived = 0; arrived < input.size();) {
    arrived = std::min(input.size(), arrived + piece);
    while (at < arrived) {
      http_parser_pause(&reader.parser, 0);
      reader.complete = false;
      const std::size_t used =
          http_parser_execute(&reader.parser, &settings, input.data() + at, arrived - at);
      const auto error = HTTP_PARSER_ERRNO(&reader.parser);
      if (error != HPE_OK && error != HPE_PAUSED) {
        verdict.refused = true;
        return verdict;
      }
      const char* fault = reader.framing.Feed(input.substr(at, used));
      if (fault == nullptr && reader.complete && !reader.framing.at_message_start()) {
        fault = "the message ends elsewhere than its framing says";
      }
      at += used;
      if (fault != nullptr) {
        verdict.refused = true;
        return verdict;
      }
      if (reader.complete) verdict.ends.push_back(at);
      if (reader.parser.upgrade != 0) return verdict;
      if (used == 0) break;
    }
  }
  return verdict;
}

// The head of an accepted message holds CRLF line ends only and no line that begins with white
// space after the request line.
void CheckHead(std::string_view message) {
  std::size_t start = 0;
  while (start + 1 < message.size() && message[start] == '\r' && message[start + 1] == '\n') {
    start += 2;  // empty lines before the request line
  }
  const std::size_t end = message.find("\r\n\r\n", start);
  const std::string_view head =
      message.substr(start, end == std::string_view::npos ? message.size() - start : end - start);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') Check(i > 0 && head[i - 1] == '\r', "an accepted head has no bare LF");
    if (head[i] == '\r') Check(i + 1 < head.size() && head[i + 1] == '\n', "no CR alone");
    if (i > 0 && head[i - 1] == '\n') {
      Check(head[i] != ' ' && head[i] != '\t', "no line of an accepted head is folded");
    }
  }
}

}  // namespace

int FuzzFraming(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 17 == 0 ? size : data[0] % 17;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Verdict whole = Read(input, input.size() + 1);
  const Verdict split = Read(input, piece);
  Check(whole == split, "the verdict does not depend on how the bytes arrive");
  std::size_t begin = 0;
  for (const std::size_t end : whole.ends) {
    Check(end > begin, "an accepted message takes bytes");
    CheckHead(input.substr(begin, end - begin));
    begin = end;
  }
  return 0;
}

}  // namespace fuzz
