/*
 * Picks the text an error shows: a sub-key wins and its text is returned without arguments, and an
 * error with neither key gives an empty string.
 */
#include "utility/ecode/ecode.h"

#include "utility/i18n/i18n.h"

namespace ecode {

std::string MessageI18n(const fw::Ctx& ctx, const Error& error) {
  if (!error.sub().empty()) return i18n::T(ctx, error.sub());
  if (error.message_key().empty()) return {};
  std::string text = i18n::T(ctx, error.message_key());
  if (error.params().empty()) return text;
  return fw::FormatArgs(text, error.params());
}

}  // namespace ecode
