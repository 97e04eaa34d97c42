// Sort texts of lists: only "column[ asc|desc][,...]" with the table's own column names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/dao/books.h"
#include "internal/logic/sorting/sort_text.h"

namespace {

using logic::sorting::ParseSortText;

// The keys as "column ASC|DESC" texts, or nullopt.
std::optional<std::vector<std::string>> Parsed(const std::string& text) {
  // The texts are parsed against the books table, so its declared columns decide which names pass.
  auto keys = ParseSortText(text, dao::Books.table());
  if (!keys) return std::nullopt;
  std::vector<std::string> out;
  // The direction is written out for each key, so "title" alone comes back as "title ASC" and
  // shows the default.
  for (const auto& k : *keys) out.push_back(k.column + (k.descending ? " DESC" : " ASC"));
  return out;
}

// Keys keep the order of the text and repeats are kept: "id,id" gives two keys.
TEST(SortText, AcceptsOnlyTheDeclaredForm) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    // With nullopt the whole text is refused: "title," yields no keys at all, not the valid first
    // one.
    std::optional<V> keys;
  };
  const std::vector<Case> cases = {
      {"rating desc", V{"rating DESC"}},
      {"created_at desc,id asc", V{"created_at DESC", "id ASC"}},
      {"title", V{"title ASC"}},
      {"is_hot DeSc", V{"is_hot DESC"}},
      {"id,id", V{"id ASC", "id ASC"}},
      {"", std::nullopt},
      {"Title desc", std::nullopt},  // column names are exact
      {"title_live", std::nullopt},  // generated, not a declared column
      {"title  desc", std::nullopt},
      {"title desc ", std::nullopt},
      {" title", std::nullopt},
      {"title,", std::nullopt},
      {",title", std::nullopt},
      {"title desc, id", std::nullopt},
      {"title descending", std::nullopt},
      {"title\tdesc", std::nullopt},
      {"title desc;DROP TABLE books", std::nullopt},
      {"rand()", std::nullopt},
      {"`title`", std::nullopt},
      {"books.title", std::nullopt},
      {"1", std::nullopt},
  };
  // Comparing optionals keeps a refusal distinct from an empty list of keys. The quotes make
  // leading and trailing spaces visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.keys) << "'" << c.text << "'";
}

}  // namespace
