/*
 * Builds an error's text: FormatArgs fills the placeholders of the message key, and Message
 * appends the sub-key.
 */
#include "framework/core/error.h"

namespace fw {

std::string FormatArgs(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char verb = format[i + 1];
      if (verb == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (verb == 's' || verb == 'd' || verb == 'v') {
        // "%s of %d" with the single argument "3" gives "3 of %!d(MISSING)"; surplus arguments are
        // ignored.
        out += next < args.size() ? args[next] : std::string("%!") + verb + "(MISSING)";
        ++next;
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string Error::Message() const {
  std::string text = message_;
  // Without arguments the key stays unformatted, so even "%%" remains as written.
  if (!message_.empty() && !params_.empty()) text = FormatArgs(message_, params_);
  if (sub_.empty()) return text;
  if (text.empty()) return sub_;
  return text + ":" + sub_;
}

}  // namespace fw
