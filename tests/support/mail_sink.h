// The messages the test stack's mail sink stored (tools/mail/sink.py, one file per message in
// MAIL_DIR), as the tests read them.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/env.h"

namespace test_support {

// The sink's folder (MAIL_DIR of `scripts/stack env`).
inline std::filesystem::path MailDir() {
  return Env("MAIL_DIR");
}

// The texts of every message to `address` so far, oldest first.
inline std::vector<std::string> MessagesTo(const std::string& address) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(MailDir(), error)) {
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());  // names begin with the arrival time
  std::vector<std::string> texts;
  const std::string envelope = "X-Envelope-To: " + address + "\r\n";
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().find(envelope) != std::string::npos) texts.push_back(text.str());
  }
  return texts;
}

// The text of the `count`-th message to `address` once it arrived (waiting up to `timeout`), or
// "" when it did not.
inline std::string WaitForMessageTo(const std::string& address, std::size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto texts = MessagesTo(address);
    if (texts.size() >= count) return texts[count - 1];
    if (std::chrono::steady_clock::now() > until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The one-time code (a reset or a sign-in code) a message carries: its first run of exactly
// eight symbols of the codes' alphabet (digits 2-9, capitals but I and O) after the headers.
inline std::string ResetCodeIn(const std::string& text) {
  const auto body = text.find("\r\n\r\n");
  if (body == std::string::npos) return {};
  std::smatch found;
  const std::string rest = text.substr(body);
  static const std::regex kCode(R"((^|[^0-9A-Za-z])([2-9A-HJ-NP-Z]{8})([^0-9A-Za-z]|$))");
  if (!std::regex_search(rest, found, kCode)) return {};
  return found[2];
}

}  // namespace test_support
