// Error values that travel up the call chain, and the result types that carry them.
//
// Every failure in the system is an `fw::Error` value returned to the caller; nothing throws
// across layers. An error has a numeric code, a message key, an optional sub-key naming the
// particular failure, optional format arguments and a detail text. The coded errors of the
// system (see utility/ecode) carry the detail "customer"; errors of the framework itself carry
// the framework code (51 validation, 52 database) or -1 when they have none.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace fw {

// The framework code of an error: its number, its text and its detail.
struct Code {
  int number = -1;
  std::string text;
  std::string detail;
};

inline constexpr int kCodeNone = -1;        // an error that carries no framework code
inline constexpr int kCodeValidation = 51;  // the request record failed validation
inline constexpr int kCodeDatabase = 52;    // a database operation failed
// A unit of work sent its COMMIT and the answer never came (the connection broke or the read
// timed out): the database may or may not have applied it. Never a plain failure, which would
// tell the client that nothing was written.
inline constexpr int kCodeUnknownOutcome = 53;
inline constexpr int kCodeOverloaded = 63;  // a bounded resource is full: answered HTTP 503
inline constexpr const char* kCodedDetail = "customer";

class Error {
 public:
  Error() = default;
  Error(int code, std::string message, std::string sub = {}, std::vector<std::string> params = {},
        std::string detail = {})
      : code_(code),
        message_(std::move(message)),
        sub_(std::move(sub)),
        params_(std::move(params)),
        detail_(std::move(detail)) {}

  // A coded error of the system (detail "customer").
  static Error Coded(int code, std::string message_key) {
    return Error(code, std::move(message_key), {}, {}, kCodedDetail);
  }
  // A failed database statement; `text` is the driver's description (logged, never shown) and
  // `native` the driver's error number (0 when there is none).
  static Error Database(std::string text, int native = 0) {
    Error e(kCodeDatabase, std::move(text));
    e.native_ = native;
    return e;
  }
  // A commit without an answer (kCodeUnknownOutcome); `text` and `native` as for Database.
  static Error UnknownOutcome(std::string text, int native = 0) {
    Error e(kCodeUnknownOutcome, std::move(text));
    e.native_ = native;
    return e;
  }
  // A request record that failed validation; `text` is the rule's own wording (logged only).
  static Error Validation(std::string text) { return Error(kCodeValidation, std::move(text)); }
  // A bounded resource (for example the password-hashing pool) has no room for the work; the
  // response path answers HTTP 503 so the client may retry later. `text` names the resource.
  static Error Overloaded(std::string text) { return Error(kCodeOverloaded, std::move(text)); }
  // Any other failure without a code (a value that cannot be decoded, a broken invariant).
  static Error Internal(std::string text) { return Error(kCodeNone, std::move(text)); }

  // A copy with the sub-key replaced.
  [[nodiscard]] Error Sub(std::string sub) const {
    Error e = *this;
    e.sub_ = std::move(sub);
    return e;
  }
  // A copy with `args` appended to the format arguments.
  template <class... Args>
  [[nodiscard]] Error Params(Args&&... args) const {
    Error e = *this;
    (e.params_.emplace_back(std::forward<Args>(args)), ...);
    return e;
  }

  // The message text: the key (formatted with the arguments), then ":" and the sub-key if any.
  [[nodiscard]] std::string Message() const;
  // The framework code triple: number, Message(), detail.
  [[nodiscard]] fw::Code Code() const { return {code_, Message(), detail_}; }
  [[nodiscard]] const std::string& Detail() const { return detail_; }
  // The text logs show; the same as Message().
  [[nodiscard]] std::string What() const { return Message(); }

  [[nodiscard]] int code() const { return code_; }
  [[nodiscard]] const std::string& message_key() const { return message_; }
  [[nodiscard]] const std::string& sub() const { return sub_; }
  [[nodiscard]] const std::vector<std::string>& params() const { return params_; }
  // The database driver's error number (MySQL errno), 0 when none.
  [[nodiscard]] int native() const { return native_; }
  [[nodiscard]] bool IsCoded() const { return detail_ == kCodedDetail; }

  // Same code, key and sub-key: the identity of a coded error, arguments aside.
  [[nodiscard]] bool Is(const Error& other) const {
    return code_ == other.code_ && message_ == other.message_ && sub_ == other.sub_ &&
           detail_ == other.detail_;
  }

 private:
  int code_ = kCodeNone;
  std::string message_;
  std::string sub_;
  std::vector<std::string> params_;
  std::string detail_;
  int native_ = 0;
};

// printf-style formatting of `format` with text arguments (each %s, %d, %v takes the next one).
std::string FormatArgs(const std::string& format, const std::vector<std::string>& args);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}
inline Status Ok() {
  return {};
}

}  // namespace fw

// Propagate the error of an expression that yields a Status or Result.
#define FW_TRY(expr)                                                \
  do {                                                              \
    auto&& fw_try_result_ = (expr);                                 \
    if (!fw_try_result_) return ::fw::Fail(fw_try_result_.error()); \
  } while (0)
