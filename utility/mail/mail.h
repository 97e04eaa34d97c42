// Sending e-mail: the interface of a mail sender and its SMTP implementation (libcurl).
//
// A sender is built once at start-up and shared by the request threads. Its one operation,
// Send, blocks until the mail server took the message or refused it (bounded by the settings'
// timeouts), and answers a coded status: Fail with the sub-key "mail_send_failed" for any
// failure. Nothing about a message is logged beyond the failure's cause: never its text (which
// may hold a secret such as a reset code), its recipient or a credential.
#pragma once

#include <memory>
#include <string>

#include "framework/config/config.h"
#include "framework/core/error.h"

namespace mail {

// One plain-text message to one recipient.
struct Message {
  std::string to;       // the recipient's address
  std::string subject;  // UTF-8
  std::string text;     // UTF-8; lines end with "\n"
};

class Sender {
 public:
  virtual ~Sender() = default;
  // Sends `message` and returns once the mail server answered (a fiber parks meanwhile, its
  // event loop goes on); Fail/mail_send_failed on any failure (an address that cannot be
  // mailed, a server that cannot be reached or refuses).
  [[nodiscard]] virtual fw::Status Send(const Message& message) const = 0;
};

// The coded failure of a message not sent.
fw::Error SendFailed();

struct SmtpSettings {
  std::string url;       // smtp://host:port or smtps://host:port; empty: nothing can be sent
  std::string from;      // the sender's address
  std::string user;      // empty: no authentication
  std::string password;  // a credential: never logged
  long connect_timeout_ms = 3000;
  long timeout_ms = 10000;  // for the whole exchange, connecting included
};

// The settings `mail.smtp.url`, `mail.from`, `mail.smtp.user`, `mail.smtp.password`,
// `mail.connectTimeoutMs` and `mail.timeoutMs`.
SmtpSettings SmtpSettingsFrom(const fw::config::Config& config);

// Whether `address` may be given to the mail server as it is: one "@", no blank, control
// character, angle bracket or other character a header or an SMTP command line could be split
// or extended by.
bool MailableAddress(std::string_view address);

// The address an account may hold, from what a client typed: the text without white space
// around it, when a code can be mailed to it (MailableAddress: one "@", no blank, angle bracket
// or control character, at most 254 characters) and its domain has at least two non-empty
// labels ("a@example.test"); else a validation failure (code 51). Every route that stores an
// account's address (registration, a new author's account) takes it through here.
fw::Result<std::string> AccountAddress(std::string_view typed);

// The whole message as it goes to the server (headers, blank line, text), lines ending in CRLF;
// a non-ASCII subject is encoded (RFC 2047).
std::string Compose(const Message& message, const std::string& from, const std::string& id);

// Sends over SMTP with libcurl: on smtp:// STARTTLS whenever the server offers it; with a user,
// credentials are sent only over TLS (STARTTLS is then required on smtp://).
class SmtpSender final : public Sender {
 public:
  // A sender of these settings; a URL that is neither smtp:// nor smtps://, or a sender address
  // that cannot be mailed, is an error naming the key.
  static fw::Result<std::unique_ptr<SmtpSender>> Create(SmtpSettings settings);
  ~SmtpSender() override;
  SmtpSender(const SmtpSender&) = delete;
  SmtpSender& operator=(const SmtpSender&) = delete;

  [[nodiscard]] fw::Status Send(const Message& message) const override;

 private:
  explicit SmtpSender(SmtpSettings settings) : settings_(std::move(settings)) {}
  SmtpSettings settings_;
};

}  // namespace mail
