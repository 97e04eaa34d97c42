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
