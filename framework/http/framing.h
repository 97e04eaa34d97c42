// The framing of requests checked strictly, beside the parser (RFC 9112): every line of the head
// and of a chunked body ends in CRLF (section 2.2: no bare LF, no CR alone), no header or trailer
// field is continued on the next line (section 5.2, obs-fold), and every chunk's data is followed
// by CRLF (section 7.1). The parser in front of it accepts all of these; a proxy that reads them
// otherwise than this server does could make two requests of one (request smuggling), so a
// request that breaks one is refused with 400 and its connection closed.
//
// It sees the bytes the parser took, in order and in any pieces, one message after another; the
// transport tells it how the body of each message is framed once the parser has read the head.
#pragma once

#include <cstdint>
#include <string_view>

namespace fw::http {

class Framing {
 public:
  // The body of the message whose head is being read: `content_length` bytes (none: 0), or
  // chunked. Told before Feed reaches the end of the head (the parser's headers-complete step
  // runs on the same bytes first).
  void Body(std::uint64_t content_length, bool chunked) {
    content_length_ = content_length;
    chunked_ = chunked;
  }
  // The next bytes of the connection's messages. Returns what is wrong with them (a text that
  // lives as long as the program), or null while the framing holds; after a fault every later
  // call returns it again.
  const char* Feed(std::string_view bytes);
  // Whether the last byte fed ended a message.
  [[nodiscard]] bool at_message_start() const { return state_ == State::kStart; }

 private:
  enum class State {
    kStart,      // before a request line (empty lines before it are skipped)
    kHead,       // in the request line or a header field
    kBody,       // `left_` bytes of a body with a length
    kChunkSize,  // a chunk-size line (size, extensions)
    kChunkData,  // `left_` bytes of a chunk's data
    kChunkEnd,   // the CRLF after a chunk's data
    kTrailer,    // the trailer fields after the last chunk
    kFault,
  };
  // One byte of a line: tracks CRLF; returns a fault, or null. Sets `line_ended` at the LF.
  const char* LineByte(char c, bool& line_ended);
  const char* Fail(const char* what) {
    state_ = State::kFault;
    fault_ = what;
    return what;
  }
  void MessageEnd() { state_ = State::kStart; }

  State state_ = State::kStart;
  const char* fault_ = nullptr;
  bool cr_ = false;            // the byte before was CR
  std::uint64_t line_ = 0;     // bytes of the current line before its CRLF
  bool first_line_ = true;     // the current line of the head is the request line
  std::uint64_t left_ = 0;     // bytes still to come of a body or a chunk's data
  std::uint64_t size_ = 0;     // the chunk size being read
  int size_digits_ = 0;        // its hex digits so far
  bool in_extension_ = false;  // past the size, in the chunk's extensions
  int end_bytes_ = 0;          // bytes of the CRLF after a chunk's data seen
  std::uint64_t content_length_ = 0;
  bool chunked_ = false;
};

}  // namespace fw::http
