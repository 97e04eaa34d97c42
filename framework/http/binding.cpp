/*
 * Turns request parameters, held as JSON, into typed C++ values and checks them against rule
 * strings such as required|in:a,b. BindField in the header calls Validate before Convert, so the
 * rules judge the value as sent, not the converted one. Integer and list overloads of Convert
 * share ConvertInteger and ConvertList, and a list converts its elements through the scalar
 * overloads. A JSON null leaves the target untouched, so the caller must have initialised it.
 * Conversion failures come back as validation errors whose text Describe keeps short.
 */
#include "framework/http/binding.h"
#include "framework/core/text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "framework/http/schema.h"

namespace fw::http::detail {
namespace {

using nlohmann::json;

// At most this many bytes of a text value are quoted in an error text.
constexpr std::size_t kQuotedPrefix = 64;

// A parameter's value as an error text names it: a list or object by its kind and size (never
// its contents, which may nest without bound), a text by its start, a number or boolean whole.
std::string Describe(const json& value) {
  switch (value.type()) {
    case json::value_t::array:
      return "a list of " + std::to_string(value.size()) + " elements";
    case json::value_t::object:
      return "an object of " + std::to_string(value.size()) + " members";
    case json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      if (text.size() <= kQuotedPrefix) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
      }
      // The cut counts bytes and may split a multi-byte character. The replace handler then writes
      // U+FFFD, where dump's default handler would throw.
      return json(text.substr(0, kQuotedPrefix))
                 .dump(-1, ' ', false, json::error_handler_t::replace) +
             "...";
    }
    default:  // numbers, booleans and null are a few bytes
      return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

Status Unconvertible(const json& value, std::string_view type) {
  return Fail(Error::Validation(Describe(value) + " is not " + std::string(type)));
}

// Any integer type: JSON integers, integral JSON floats and decimal text; the value must fit.
template <class Int>
Status ConvertInteger(const json& value, Int& out, std::string_view type) {
  if (value.is_null()) return Ok();
  // Unsigned values must be tested first, because is_number_integer is also true for them and
  // reading one above INT64_MAX as int64_t would change its value. For int, 2147483647 passes and
  // 2147483648 is refused.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return Unconvertible(value, type);
    }
    out = static_cast<Int>(v);
    return Ok();
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // No upper check is needed here: uint64_t, the only unsigned type this is used with, holds
    // every non-negative int64_t.
    if constexpr (std::is_unsigned_v<Int>) {
      if (v < 0) return Unconvertible(value, type);
      out = static_cast<Int>(v);
    } else {
      if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) {
        return Unconvertible(value, type);
      }
      out = static_cast<Int>(v);
    }
    return Ok();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^digits is exact in a double: the first value beyond the type's range.
    const double upper = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    // The lower bound is inclusive and the upper one exclusive. For int they are -2147483648 and
    // 2147483648, so 5.0 gives 5 while 5.5 and 2147483648.0 are refused. Comparing with max()
    // would not do for 64-bit types, since it rounds up to 2^63 or 2^64 as a double, and casting
    // such a value is undefined.
    const double lower = std::is_signed_v<Int> ? -upper : 0.0;
    if (!std::isfinite(d) || std::trunc(d) != d || d < lower || d >= upper) {
      return Unconvertible(value, type);
    }
    out = static_cast<Int>(d);
    return Ok();
  }
  if (value.is_string()) {
    const std::string_view text = Trim(value.get_ref<const std::string&>());
    if (text.empty()) return Ok();  // an empty form value leaves the zero value
    std::string_view digits = text;
    // std::from_chars accepts no leading plus sign, so it is dropped here.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    Int parsed{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The end check refuses trailing characters, so "12abc" and "1.0" fail although their first
    // digits parse. A number too large for Int is reported through ec.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return Unconvertible(value, type);
    }
    out = parsed;
    return Ok();
  }
  return Unconvertible(value, type);
}

// Fills a list from an array or from a single value, so 7 becomes a list holding 7. The items are
// gathered in a local vector and moved at the end, which leaves out unchanged when an element
// fails.
template <class T>
Status ConvertList(const json& value, std::vector<T>& out) {
  if (value.is_null()) return Ok();
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return Ok();
  std::vector<T> items;
  // A single value (one query or form entry) is a list of one.
  if (!value.is_array()) {
    T item{};
    FW_TRY(Convert(value, item));
    items.push_back(std::move(item));
  } else {
    for (const json& element : value) {
      // A null element has to be refused here, because the scalar Convert would accept it and
      // silently add a zero value to the list.
      if (element.is_array() || element.is_object() || element.is_null()) {
        return Unconvertible(element, "a list element");
      }
      T item{};
      FW_TRY(Convert(element, item));
      items.push_back(std::move(item));
    }
  }
  out = std::move(items);
  return Ok();
}

// Marks the values that have no scalar text; Validate asks this before it calls TextOf, which
// would otherwise dump a whole nested value.
bool IsStructured(const json& value) {
  return value.is_array() || value.is_object();
}

// The text of a scalar parameter as the rules see it: a string as is, the JSON text of a number
// or boolean (the number 1 reads "1", true reads "true").
std::string TextOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Decides what `required` counts as missing: an absent parameter, null, "", [] or {}. Text is not
// trimmed, so a single space counts as present.
bool IsEmpty(const json* value) {
  if (value == nullptr || value->is_null()) return true;
  if (value->is_string()) return value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return value->empty();
  return false;  // numbers and booleans are never empty: 0 and false pass
}

}  // namespace

Status Convert(const json& value, std::string& out) {
  if (value.is_null()) return Ok();
  if (value.is_string()) {
    out = value.get<std::string>();
    return Ok();
  }
  // A number is stored as its JSON text, so 5 gives "5" and 5.0 gives "5.0".
  if (value.is_number() || value.is_boolean()) {
    out = TextOf(value);
    return Ok();
  }
  return Unconvertible(value, "a text");
}

Status Convert(const json& value, int& out) {
  return ConvertInteger(value, out, "an integer");
}
Status Convert(const json& value, std::int64_t& out) {
  return ConvertInteger(value, out, "an integer");
}
Status Convert(const json& value, std::uint64_t& out) {
  return ConvertInteger(value, out, "a non-negative integer");
}

Status Convert(const json& value, double& out) {
  if (value.is_null()) return Ok();
  if (value.is_number()) {
    out = value.get<double>();
    return Ok();
  }
  if (value.is_string()) {
    const std::string_view text = Trim(value.get_ref<const std::string&>());
    if (text.empty()) return Ok();
    double parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // std::from_chars also parses "inf" and "nan", hence the finite check; "1e400" is already
    // refused through ec.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
      return Unconvertible(value, "a number");
    }
    out = parsed;
    return Ok();
  }
  return Unconvertible(value, "a number");
}

Status Convert(const json& value, bool& out) {
  if (value.is_null()) return Ok();
  if (value.is_boolean()) {
    out = value.get<bool>();
    return Ok();
  }
  // Only the integers 0 and 1 count as booleans; 2 and the float 1.0 fall through to the error.
  if (value.is_number_integer() || value.is_number_unsigned()) {
    const auto v = value.get<std::int64_t>();
    if (v == 0 || v == 1) {
      out = v == 1;
      return Ok();
    }
  }
  if (value.is_string()) {
    const std::string_view text = Trim(value.get_ref<const std::string&>());
    // Unlike null, an empty text writes false over whatever out held. The words are matched in
    // lower case only, so "True" is refused.
    if (text.empty() || text == "false" || text == "0") {
      out = false;
      return Ok();
    }
    if (text == "true" || text == "1") {
      out = true;
      return Ok();
    }
  }
  return Unconvertible(value, "a boolean");
}

Status Convert(const json& value, std::vector<std::int64_t>& out) {
  return ConvertList(value, out);
}
Status Convert(const json& value, std::vector<std::string>& out) {
  return ConvertList(value, out);
}

// Returns the first file part with this field name, or null. The pointer refers into
// request.files, so it is valid only while that list stays alive and unchanged.
const UploadFile* FindFile(const Request& request, std::string_view field) {
  for (const UploadFile& file : request.files) {
    if (file.field == field) return &file;
  }
  return nullptr;
}

// Applies the rules from left to right and returns the first failure. The string is split at every
// '|' before a rule is looked at, so neither a custom message nor an `in:` item can contain that
// character.
Status Validate(const Request& request, std::string_view json_key, std::string_view rules,
                bool file_field, bool has_file) {
  if (rules.empty()) return Ok();
  const auto found = request.params.find(json_key);
  const json* value = found == request.params.end() ? nullptr : &*found;
  const bool empty = file_field ? !has_file : IsEmpty(value);
  // With no value, the `in:` and `same:` branches below skip themselves.
  if (file_field) value = nullptr;  // only `required` applies to a file

  std::size_t start = 0;
  // For "required|in:a,b" the pieces start at 0 and 9, then start becomes 16, past the size of 15,
  // and the loop ends.
  while (start <= rules.size()) {
    std::size_t end = rules.find('|', start);
    if (end == std::string_view::npos) end = rules.size();
    const std::string_view rule = Trim(rules.substr(start, end - start));
    // Advancing here, before the rule is judged, is what lets the continue statements below move
    // on instead of looping forever on one rule.
    start = end + 1;
    if (rule.empty()) continue;

    const std::string field(json_key);
    if (rule == "required" || rule.starts_with("required#")) {
      if (empty) {
        // Text after "required#" replaces the standard wording: "required#Name missing" answers
        // "Name missing", and a bare "required#" keeps the default.
        const std::string wording =
            rule.size() > 9 ? std::string(rule.substr(9)) : "The " + field + " field is required";
        return Fail(Error::Validation(wording));
      }
    } else if (rule.starts_with("in:")) {
      if (empty || value == nullptr) continue;  // only `required` judges a missing value
      const std::string_view list = rule.substr(3);
      if (IsStructured(*value)) {
        return Fail(Error::Validation("The " + field + " value " + Describe(*value) +
                                      " is not in " + std::string(list)));
      }
      // TextOf returns a temporary, so the trimmed text is copied into a string of its own. List
      // items are trimmed too, so "b " matches "in:a, b".
      const std::string text(Trim(TextOf(*value)));
      bool listed = false;
      std::size_t from = 0;
      while (from <= list.size() && !listed) {
        std::size_t to = list.find(',', from);
        if (to == std::string_view::npos) to = list.size();
        listed = Trim(list.substr(from, to - from)) == text;
        from = to + 1;
      }
      if (!listed) {
        return Fail(Error::Validation("The " + field + " value `" + text + "` is not in " +
                                      std::string(list)));
      }
    } else if (rule.starts_with("same:")) {
      if (empty || value == nullptr) continue;
      const std::string other(rule.substr(5));
      const auto other_found = request.params.find(other);
      const bool other_structured =
          other_found != request.params.end() && IsStructured(*other_found);
      // A missing or structured other field is given an empty text. A missing one therefore fails
      // the comparison, as the value itself is known to be non-empty here. Neither side is
      // trimmed, unlike with `in:`.
      const std::string other_text = other_found == request.params.end() || other_structured
                                         ? std::string()
                                         : TextOf(*other_found);
      if (IsStructured(*value) || other_structured || TextOf(*value) != other_text) {
        return Fail(
            Error::Validation("The " + field + " value must be the same as field " + other));
      }
    }
    // Other rules are not judged: the framework checks nothing beyond these.
  }
  return Ok();
}

// Tells whether a rule string makes its field mandatory, without looking at a request. It splits
// and matches as Validate does, so the two must change together; "in:a|required#x" gives true and
// an empty string false.
bool RulesRequire(std::string_view rules) {
  std::size_t start = 0;
  while (start <= rules.size()) {
    std::size_t end = rules.find('|', start);
    if (end == std::string_view::npos) end = rules.size();
    const std::string_view rule = Trim(rules.substr(start, end - start));
    if (rule == "required" || rule.starts_with("required#")) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace fw::http::detail
