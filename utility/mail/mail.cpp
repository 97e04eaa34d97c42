/*
 * Turns a message into RFC 5322 text and delivers it over SMTP with libcurl, and checks the
 * addresses this relies on. Settings are read from the configuration and validated once when the
 * sender is created; each send then checks the recipient, composes the whole text in memory and
 * lets libcurl pull it through a read callback. Each send has its own curl handle, so the settings
 * are the only state that sends share. Failures to send come back as one coded error, with the
 * cause only in the log.
 */
#include "utility/mail/mail.h"

#include "framework/io/wait.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>

#include "utility/ecode/ecode.h"

namespace mail {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The message handed to libcurl piece by piece.
struct Upload {
  // The part not yet sent. It is a view, so the composed text must stay alive and unchanged until
  // the transfer ends.
  std::string_view rest;
};

// Copies as much as fits in libcurl's buffer and moves the view past it. Once the view is empty it
// returns 0, which libcurl takes as the end of the upload.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::copy_n(upload->rest.data(), n, buffer);
  upload->rest.remove_prefix(n);
  return n;
}

// Control characters, CR and LF included, count as not ASCII here, so a subject holding a line
// break gets encoded and cannot start a header of its own. Empty text passes.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

std::string Base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 45 bytes need 60 + 1. The resize below drops the NUL again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// A header value: as it is when it is printable ASCII, else encoded words of UTF-8 (RFC 2047),
// each of at most 45 bytes of text cut at character boundaries, folded onto lines of their own.
std::string HeaderText(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    // 45 bytes become 60 base64 characters, 72 with the markers around them, within the 75 that
    // RFC 2047 allows an encoded word. The loop below steps back while the first byte after the
    // cut continues a character: with 23 two-byte characters (46 bytes) the cut moves from 45 to
    // 44.
    std::size_t n = std::min<std::size_t>(45, text.size());
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // Only malformed UTF-8, a long run of continuation bytes, gets here. Without a cut above zero
    // the outer loop would never end.
    if (n == 0) n = std::min<std::size_t>(45, text.size());
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(0, n)) + "?=";
    text.remove_prefix(n);
  }
  return out;
}

// The date of a header (RFC 5322), in UTC.
std::string DateText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The reentrant form fills a local struct, so concurrent sends do not share a static buffer.
  gmtime_r(&now, &utc);
  std::array<char, 64> text{};
  const std::size_t n =
      std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return std::string(text.data(), n);
}

// Lines of `text` joined by CRLF, ending with one; header-like control characters (a lone CR)
// never reach the server.
std::string BodyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 40 + 2);
  for (const char c : text) {
    // Dropping every CR and expanding every LF gives both line-ending styles the same result:
    // "a\r\nb" and "a\nb" both become "a\r\nb\r\n".
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  if (!out.ends_with("\r\n")) out += "\r\n";
  return out;
}

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    return "0";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : raw) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0xF];
  }
  return hex;
}

}  // namespace

fw::Error SendFailed() {
  return ecode::Fail.Sub("mail_send_failed");
}

// The two timeouts keep the struct's own initial values when their keys are absent.
SmtpSettings SmtpSettingsFrom(const fw::config::Config& config) {
  SmtpSettings s;
  s.url = config.StringOr("mail.smtp.url", "");
  s.from = config.StringOr("mail.from", "");
  s.user = config.StringOr("mail.smtp.user", "");
  s.password = config.StringOr("mail.smtp.password", "");
  s.connect_timeout_ms = config.IntOr("mail.connectTimeoutMs", s.connect_timeout_ms);
  s.timeout_ms = config.IntOr("mail.timeoutMs", s.timeout_ms);
  return s;
}

// Requires exactly one "@" with something on both sides. Spaces, control characters, angle
// brackets and commas are refused because the address is later placed unescaped in headers and
// between "<" and ">".
bool MailableAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  const auto at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  constexpr std::string_view kRefused = "<>()[]\\,;:\"";
  return std::all_of(address.begin(), address.end(), [&](unsigned char c) {
    return c > 0x20 && c < 0x7F && kRefused.find(static_cast<char>(c)) == std::string_view::npos;
  });
}

fw::Result<std::string> AccountAddress(std::string_view typed) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = typed.find_first_not_of(kSpace);
  const std::string_view address =
      first == std::string_view::npos
          ? std::string_view()
          : typed.substr(first, typed.find_last_not_of(kSpace) - first + 1);
  const auto invalid = [] { return fw::Fail(fw::Error::Validation("not an e-mail address")); };
  if (!MailableAddress(address)) return invalid();
  // The check above guarantees one "@" with text after it, so the domain is not empty and front()
  // and back() are valid. A domain without a dot, such as "localhost", is refused here though
  // MailableAddress accepts it.
  const std::string_view domain = address.substr(address.find('@') + 1);
  if (domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return invalid();
  }
  return std::string(address);
}

// Only the subject is encoded; both addresses and the id go in as given, so the caller must have
// checked them.
std::string Compose(const Message& message, const std::string& from, const std::string& id) {
  std::string out;
  out += "Date: " + DateText() + "\r\n";
  out += "From: " + from + "\r\n";
  out += "To: " + message.to + "\r\n";
  out += "Message-ID: <" + id + ">\r\n";
  out += "Subject: " + HeaderText(message.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n";
  // The empty line ends the headers; whatever follows is body.
  out += "\r\n";
  out += BodyText(message.text);
  return out;
}

fw::Result<std::unique_ptr<SmtpSender>> SmtpSender::Create(SmtpSettings settings) {
  if (!settings.url.empty() && !settings.url.starts_with("smtp://") &&
      !settings.url.starts_with("smtps://")) {
    return fw::Fail(
        fw::Error::Internal("configuration key mail.smtp.url is not an smtp:// or smtps:// URL"));
  }
  // An empty URL is accepted and leaves the sender address unchecked; Send then refuses every
  // message.
  if (!settings.url.empty() && !MailableAddress(settings.from)) {
    return fw::Fail(fw::Error::Internal("configuration key mail.from is not a mailable address"));
  }
  // libcurl's global state is reference-counted; the sender holds one count for its life.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fw::Fail(fw::Error::Internal("mail: libcurl cannot be initialised"));
  }
  return std::unique_ptr<SmtpSender>(new SmtpSender(std::move(settings)));
}

SmtpSender::~SmtpSender() {
  curl_global_cleanup();
}

fw::Status SmtpSender::Send(const Message& message) const {
  if (settings_.url.empty()) {
    spdlog::warn("mail not sent: mail.smtp.url is not configured");
    return fw::Fail(SendFailed());
  }
  if (!MailableAddress(message.to)) {
    spdlog::warn("mail not sent: the recipient's address cannot be mailed");
    return fw::Fail(SendFailed());
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    spdlog::warn("mail not sent: no transfer could be started");
    return fw::Fail(SendFailed());
  }
  CURL* c = curl.get();
  // Create has checked the sender address whenever a URL is set, so the "@" is there.
  const std::string domain = settings_.from.substr(settings_.from.find('@') + 1);
  const std::string text = Compose(message, settings_.from, RandomHex(16) + "@" + domain);
  Upload upload{text};
  const std::string from = "<" + settings_.from + ">";
  std::unique_ptr<curl_slist, SlistDeleter> recipients(
      curl_slist_append(nullptr, ("<" + message.to + ">").c_str()));

  curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl keeps the pointer to this list, as it does the one to the upload state, without
  // copying; both locals must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  // TLS whenever the server offers it (the message holds a code); credentials never travel in
  // the clear.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(settings_.user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  if (!settings_.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  }

  // libcurl's easy transfer blocks its thread for up to the timeout: off the event loop.
  const CURLcode done = fw::io::RunBlocking([c] { return curl_easy_perform(c); });
  if (done != CURLE_OK) {
    // Stays 0 when the transfer failed before any server reply, for example on a refused
    // connection.
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    // The cause only: the server's own text may quote the recipient.
    spdlog::warn("mail not sent: {} (SMTP reply {})", curl_easy_strerror(done), reply);
    return fw::Fail(SendFailed());
  }
  return fw::Ok();
}

}  // namespace mail
