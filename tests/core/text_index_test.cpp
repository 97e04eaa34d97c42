// Which grams a search for LIKE '%text%' looks up: only grams every matching text contains, so a
// wildcard, a backslash with what follows it and a character no gram holds end a run; texts
// without a run of two characters are not narrowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/db/text_index.h"

namespace {

using fw::db::text_index::GramsOf;
using Grams = std::vector<std::string>;

TEST(TextIndexTest, GramsComeFromTheLiteralRunsOfThePattern) {
  struct Case {
    const char* text;
    Grams grams;
  };
  const Case cases[] = {
      {"ab", {"ab"}},
      {"abc", {"abc"}},
      {"abcd", {"abc", "bcd"}},    // every third from the start, and the last three
      {"abcdef", {"abc", "def"}},  // the last three are the second gram already
      {"玄幻之书第12卷", {"玄幻之", "书第1", "12卷"}},
      {"a", {}},  // one character
      {"%", {}},  // only wildcards
      {"%_%", {}},
      {"a_b", {}},                // "_" takes one character: two runs of one
      {"ab%cd", {"ab", "cd"}},    // two runs of two
      {"abc%de", {"abc", "de"}},  // the longer run first
      {"x\\%yz", {"yz"}},         // a backslash and what it escapes end a run
      {"ab\\", {"ab"}},           // a text ending in a backslash (it escapes the last %)
      {"\\\\ab", {"ab"}},
      {"a\xe2\x80\x8b"
       "bc",
       {"bc"}},  // U+200B (ignorable) holds no gram
      {"e\xcc\x81"
       "te",
       {"te"}},            // a combining accent neither
      {"ÀÉ😀", {"ÀÉ😀"}},    // Latin-1 letters and emoji do
      {"\xff\xfe", {}},    // not UTF-8: not narrowed
      {"ab\xc0\xaf", {}},  // an overlong form neither
      {"aaaa", {"aaa"}},   // no two alike
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GramsOf(c.text), c.grams);
  }
}

TEST(TextIndexTest, AtMostTheAskedNumberOfGrams) {
  EXPECT_EQ(GramsOf("abcdefghijklmnopqrstuvwxyz").size(), fw::db::text_index::kMaxGrams);
  EXPECT_EQ(GramsOf("abcdefghijklmnopqrstuvwxyz", 2), (Grams{"abc", "def"}));
}

}  // namespace

namespace {

using fw::db::text_index::CountAgain;
using fw::db::text_index::Narrowing;

// Only grams rare against the table narrow, the rarest first, two at most; when every gram was
// counted to the first cap and the table is large enough to want more, they are counted again.
TEST(TextIndexTest, OnlyRareGramsNarrow) {
  using Picked = std::vector<std::size_t>;
  EXPECT_EQ(Narrowing(200000, {1000, 40, 7, 900}, 1000), (Picked{2, 1}));
  EXPECT_EQ(Narrowing(200000, {1000, 1000}, 1000), Picked{});
  EXPECT_EQ(Narrowing(200000, {9000, 10000}, 10000), (Picked{0}));
  EXPECT_EQ(Narrowing(800, {99, 100, 101}, 1000), (Picked{0}));  // an eighth of 800 rows: 100
  EXPECT_EQ(Narrowing(0, {0, 5}, 1000), (Picked{0}));            // no estimate: a gram of no row
  EXPECT_TRUE(CountAgain(200000, {1000, 1000}, 1000));
  EXPECT_FALSE(CountAgain(200000, {1000, 999}, 1000));
  EXPECT_FALSE(CountAgain(4000, {1000, 1000}, 1000));  // an eighth of 4000 is below the cap
  EXPECT_FALSE(CountAgain(200000, {10000}, 10000));
}

}  // namespace
