#include "framework/db/text_index.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace fw::db::text_index {
namespace {

using Run = std::vector<std::string_view>;  // the characters of a literal run, as UTF-8

// The length of the UTF-8 sequence that starts `text`, and its code point; nullopt when the
// bytes are no valid UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<std::pair<std::size_t, char32_t>> Decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return std::pair<std::size_t, char32_t>{1, lead};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair<std::size_t, char32_t>{length, cp};
}

// Characters a gram may hold: those of the scripts the index is made for, without control,
// combining, format or otherwise ignorable characters (see text_index.h).
bool Indexable(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x20, 0x7E},        // ASCII (the wildcards and the backslash never get here)
      {0xA0, 0xAC},        // Latin-1 punctuation, without the soft hyphen U+00AD
      {0xAE, 0x24F},       // Latin-1 letters, Latin Extended-A and -B
      {0x370, 0x3FF},      // Greek
      {0x400, 0x4FF},      // Cyrillic
      {0x2010, 0x2027},    // dashes, quotation marks, ellipsis
      {0x2030, 0x205E},    // per mille, primes, other punctuation
      {0x3000, 0x303F},    // CJK symbols and punctuation
      {0x3040, 0x30FF},    // Hiragana, Katakana
      {0x3400, 0x4DBF},    // CJK Extension A
      {0x4E00, 0x9FFF},    // CJK Unified Ideographs
      {0xAC00, 0xD7A3},    // Hangul syllables
      {0xFF01, 0xFF5E},    // full-width forms
      {0xFF61, 0xFF9F},    // half-width Katakana
      {0x1F000, 0x1FAFF},  // emoji and pictographs
      {0x20000, 0x3134F},  // CJK Extensions B to G
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The literal runs of the pattern '%' + text + '%', split at wildcards, at every backslash
// together with the character after it, and at characters no gram may hold. Nullopt when the
// text is not valid UTF-8.
std::optional<std::vector<Run>> RunsOf(std::string_view text) {
  std::vector<Run> runs;
  Run current;
  auto end_run = [&] {
    if (!current.empty()) runs.push_back(std::move(current));
    current.clear();
  };
  bool skip_next = false;
  while (!text.empty()) {
    const auto decoded = Decode(text);
    if (!decoded) return std::nullopt;
    const auto [length, cp] = *decoded;
    const std::string_view character = text.substr(0, length);
    text.remove_prefix(length);
    if (skip_next) {  // the character a backslash escapes (or not, by the session's mode)
      skip_next = false;
      continue;
    }
    if (cp == U'\\') {
      end_run();
      skip_next = true;
    } else if (cp == U'%' || cp == U'_' || !Indexable(cp)) {
      end_run();
    } else {
      current.push_back(character);
    }
  }
  end_run();
  return runs;
}

std::string Join(const Run& run, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) out += run[i];
  return out;
}

}  // namespace

std::vector<std::string> GramsOf(std::string_view text, std::size_t max) {
  auto runs = RunsOf(text);
  if (!runs) return {};
  // The longest runs first: their grams are the rarest, and they hold the most.
  std::stable_sort(runs->begin(), runs->end(),
                   [](const Run& a, const Run& b) { return a.size() > b.size(); });
  std::vector<std::string> out;
  auto add = [&](std::string gram) {
    if (out.size() < max && std::find(out.begin(), out.end(), gram) == out.end()) {
      out.push_back(std::move(gram));
    }
  };
  for (const Run& run : *runs) {
    if (run.size() < 3) continue;
    // Grams that do not overlap tell the most apart; the last three characters end the run.
    for (std::size_t at = 0; at + 3 <= run.size(); at += 3) add(Join(run, at, 3));
    if (run.size() % 3 != 0) add(Join(run, run.size() - 3, 3));
  }
  for (const Run& run : *runs) {
    if (run.size() == 2) add(Join(run, 0, 2));
  }
  return out;
}

std::string ProbeSql(std::string_view table, std::string_view grams_table,
                     std::string_view gram_column, std::size_t count, std::int64_t cap) {
  // Names come from table declarations (code), never from requests.
  std::string sql =
      "SELECT (SELECT `TABLE_ROWS` FROM information_schema.`TABLES` WHERE `TABLE_SCHEMA` = "
      "DATABASE() AND `TABLE_NAME` = '" +
      std::string(table) + "') AS `n`";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    sql += ", (SELECT COUNT(*) FROM (SELECT 1 FROM `" + std::string(grams_table) + "` WHERE `" +
           std::string(gram_column) + "` = ? LIMIT " + std::to_string(cap) + ") AS `p" + n +
           "`) AS `g" + n + "`";
  }
  return sql;
}

namespace {
std::int64_t Bound(std::int64_t table_rows, std::int64_t cap) {
  return std::min<std::int64_t>(cap, std::max<std::int64_t>(table_rows / 8, 1));
}
}  // namespace

std::vector<std::size_t> Narrowing(std::int64_t table_rows, const std::vector<std::int64_t>& rows,
                                   std::int64_t cap) {
  const std::int64_t bound = Bound(table_rows, cap);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] < bound) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
  if (order.size() > kNarrowingGrams) order.resize(kNarrowingGrams);
  return order;
}

bool CountAgain(std::int64_t table_rows, const std::vector<std::int64_t>& rows, std::int64_t cap) {
  if (cap >= kProbeCap || Bound(table_rows, kProbeCap) <= cap || rows.empty()) return false;
  return std::all_of(rows.begin(), rows.end(), [cap](std::int64_t r) { return r >= cap; });
}

}  // namespace fw::db::text_index
