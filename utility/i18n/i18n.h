// The message catalogue (zh-CN and en-US) and the language of a request.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/context.h"

namespace i18n {

inline constexpr const char* kZhCN = "zh-CN";
inline constexpr const char* kEnUS = "en-US";
inline constexpr const char* kDefaultLanguage = "en-US";
// Tags compare exactly (case-sensitive).
inline const std::vector<std::string> SupportedLanguages = {"zh-CN", "en-US"};

class I18n {
 public:
  // The process-wide catalogue, built on the first call (exactly once, even concurrently).
  static const I18n& GetInstance();

  // The language of the request the context belongs to: the first element of Accept-Language
  // (cut at ";"), then the `lang` parameter, then X-Language; "en-US" otherwise.
  [[nodiscard]] std::string GetLanguage(const fw::Ctx& ctx) const;
  // The text of `key` in the request's language; falls back to en-US, then to the key.
  [[nodiscard]] std::string T(const fw::Ctx& ctx, std::string_view key) const;
  // The text of `key` in the given language, with the same fallbacks.
  [[nodiscard]] std::string Translate(std::string_view language, std::string_view key) const;
  // Whether the language's own table holds a text for `key` (no fallback).
  [[nodiscard]] bool Holds(std::string_view language, std::string_view key) const;
  // Number of keys held for a language (0 when the language is not served).
  [[nodiscard]] std::size_t KeyCount(std::string_view language) const;

 private:
  I18n();
  // Built whole by the constructor and never changed afterwards, so lookups from every event
  // loop at once read it without a lock (a reader lock would be one more cache line that every
  // loop writes on every answer).
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> catalogue_;
};

std::string GetLanguage(const fw::Ctx& ctx);
std::string T(const fw::Ctx& ctx, std::string_view key);

}  // namespace i18n
