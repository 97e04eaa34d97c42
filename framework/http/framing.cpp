/*
 * Walks the bytes of a connection one at a time through a state machine that finds where each
 * message's head, body, chunks and trailer end. Feed picks the step by state and passes the bytes
 * of line-based parts to LineByte, which enforces CRLF; body and chunk data are skipped in bulk,
 * unexamined. All progress is kept in members, so a piece may end anywhere, even between CR and
 * LF. The first fault is final.
 */
#include "framework/http/framing.h"

namespace fw::http {

namespace {

constexpr const char* kBareLf = "a line ends in LF without CR";
constexpr const char* kBareCr = "CR not followed by LF";
constexpr const char* kFolded = "a header field continued on the next line (obs-fold)";
constexpr const char* kChunkEnd = "chunk data not followed by CRLF";
constexpr const char* kChunkSize = "malformed chunk size";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The CR is remembered in `cr_`, not looked up in the buffer, so its LF may arrive in the next
// piece. CR and LF are not counted in `line_`, so a line that ends with `line_` at 0 was empty.
const char* Framing::LineByte(char c, bool& line_ended) {
  line_ended = false;
  if (cr_) {
    if (c != '\n') return Fail(kBareCr);
    cr_ = false;
    line_ended = true;
    return nullptr;
  }
  if (c == '\r') {
    cr_ = true;
    return nullptr;
  }
  if (c == '\n') return Fail(kBareLf);
  ++line_;
  return nullptr;
}

const char* Framing::Feed(std::string_view bytes) {
  if (state_ == State::kFault) return fault_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    bool ended = false;
    switch (state_) {
      case State::kStart:
        // Empty lines before a request line are skipped (RFC 9112 section 2.2), as CRLF only.
        if (c == '\r' || c == '\n' || cr_) {
          if (LineByte(c, ended) != nullptr) return fault_;
          break;
        }
        // This byte already belongs to the request line, so it falls through to be counted there.
        state_ = State::kHead;
        first_line_ = true;
        line_ = 0;
        [[fallthrough]];
      case State::kHead:
        // A line of the head that begins with white space continues the field before it
        // (obs-fold), or stands between the request line and the first field: both refused.
        if (line_ == 0 && !cr_ && (c == ' ' || c == '\t') && !first_line_) return Fail(kFolded);
        if (LineByte(c, ended) != nullptr) return fault_;
        if (!ended) break;
        if (line_ == 0 && !first_line_) {  // the empty line: the head is complete
          if (chunked_) {
            state_ = State::kChunkSize;
            size_ = 0;
            size_digits_ = 0;
            in_extension_ = false;
          } else if (content_length_ > 0) {
            state_ = State::kBody;
            left_ = content_length_;
          } else {
            MessageEnd();
          }
          // Cleared once used, so that a length or chunked flag cannot carry over to the next
          // message on the connection.
          content_length_ = 0;
          chunked_ = false;
        }
        first_line_ = false;
        line_ = 0;
        break;
      case State::kBody: {
        const std::uint64_t take = std::min<std::uint64_t>(left_, bytes.size() - i);
        left_ -= take;
        // One less than taken, because the loop's own ++i adds the last. With left_ 10 and 4 bytes
        // remaining, take is 4, left_ becomes 6 and the next call goes on from there. `left_` is
        // above 0 in this state, so take is at least 1.
        i += static_cast<std::size_t>(take) - 1;
        if (left_ == 0) MessageEnd();
        break;
      }
      case State::kChunkSize:
        if (!cr_ && c != '\r' && c != '\n') {
          if (!in_extension_) {
            const int digit = HexValue(c);
            if (digit >= 0) {
              // 16 hex digits fill 64 bits, so `size_` cannot overflow; leading zeros count too.
              // "1a" gives 1 * 16 + 10 = 26.
              if (++size_digits_ > 16) return Fail(kChunkSize);
              size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
            } else if (size_digits_ > 0 && (c == ';' || c == ' ' || c == '\t')) {
              in_extension_ = true;
            } else {
              return Fail(kChunkSize);
            }
          }
        }
        if (LineByte(c, ended) != nullptr) return fault_;
        if (!ended) break;
        if (size_digits_ == 0) return Fail(kChunkSize);
        line_ = 0;
        // A zero size marks the last chunk: no data or closing CRLF follows it, only the trailer.
        if (size_ == 0) {
          state_ = State::kTrailer;
        } else {
          state_ = State::kChunkData;
          left_ = size_;
        }
        break;
      case State::kChunkData: {
        const std::uint64_t take = std::min<std::uint64_t>(left_, bytes.size() - i);
        left_ -= take;
        i += static_cast<std::size_t>(take) - 1;
        if (left_ == 0) {
          state_ = State::kChunkEnd;
          end_bytes_ = 0;
        }
        break;
      }
      case State::kChunkEnd:
        if (c != (end_bytes_ == 0 ? '\r' : '\n')) return Fail(kChunkEnd);
        if (++end_bytes_ == 2) {
          state_ = State::kChunkSize;
          size_ = 0;
          size_digits_ = 0;
          in_extension_ = false;
        }
        break;
      case State::kTrailer:
        // Unlike in the head, the first line gets no exemption here.
        if (line_ == 0 && !cr_ && (c == ' ' || c == '\t')) return Fail(kFolded);
        if (LineByte(c, ended) != nullptr) return fault_;
        if (!ended) break;
        if (line_ == 0) {
          MessageEnd();
          break;
        }
        line_ = 0;
        break;
      case State::kFault:
        return fault_;
    }
  }
  return nullptr;
}

}  // namespace fw::http
