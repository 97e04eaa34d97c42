// Composing mail without a server: which addresses may be handed to the mail server, and the
// message as it goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/mail/mail.h"

namespace {

// An address goes into the SMTP envelope and a header as it is: nothing in it may end the
// command or the header line, open another address or quote.
TEST(MailTest, AddressesThatCouldExtendACommandOrAHeaderAreNotMailed) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"reader@example.com", true},
      {"a.b+c_d-e@sub.example.org", true},
      {"", false},
      {"no-at-sign", false},
      {"@example.com", false},
      {"reader@", false},
      {"two@at@example.com", false},
      {"reader@example.com\r\nRCPT TO:<x@evil.example>", false},
      {"reader@example.com\nBcc: x@evil.example", false},
      {"reader@example.com>, <x@evil.example", false},
      {"read er@example.com", false},
      {"\"quoted\"@example.com", false},
      {"reader@[127.0.0.1]", false},
      {"读者@example.com", false},
      {std::string(250, 'a') + "@b.cd", false},
  };
  for (const auto& [address, mailable] : cases) {
    EXPECT_EQ(mail::MailableAddress(address), mailable) << testing::PrintToString(address);
  }
}

TEST(MailTest, ComposedMessageHasCrlfLinesAndAnEncodedSubject) {
  const std::string text = mail::Compose(
      {.to = "reader@example.com", .subject = "密码重置 / reset", .text = "line one\nline two\r\n"},
      "no-reply@example.com", "id-1@example.com");
  const auto body = text.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  const std::string headers = text.substr(0, body + 2);
  for (const char* header :
       {"From: no-reply@example.com\r\n", "To: reader@example.com\r\n",
        "Message-ID: <id-1@example.com>\r\n", "MIME-Version: 1.0\r\n",
        "Content-Type: text/plain; charset=UTF-8\r\n", "Subject: =?UTF-8?B?"}) {
    EXPECT_NE(headers.find(header), std::string::npos) << header;
  }
  EXPECT_EQ(headers.find("密码"), std::string::npos);  // only ASCII in the headers
  EXPECT_EQ(text.substr(body + 4), "line one\r\nline two\r\n");
  // Every line ends with CRLF: no bare line feed anywhere.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    EXPECT_EQ(text[at - 1], '\r') << at;
  }
}

}  // namespace
