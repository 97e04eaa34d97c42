// The text filters of the catalogue's lists (reader and back-office book titles, chapter titles,
// pen names) answer what LIKE '%text%' finds in the rows, through their gram indexes: the same
// totals and rows, for texts the index narrows and for those it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

// Works byte by byte, so a UTF-8 character turns into several escapes: "%" becomes "%25" and "é"
// becomes "%C3%A9". ASCII letters and digits pass as they are.
std::string Encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned: std::isalnum must not get a negative value, and c >> 4 has to
  // stay within 0 to 15 to index kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCatalogue();
    EnsureCategories({1});
    author_ = AuthorAccount("search-author@example.com");
    // The titles hold LIKE's own signs (%, _ and the backslash), pairs that differ in case, and
    // characters of two to four bytes, so each text of the test has something to match or just
    // miss.
    for (const char* title : {"玄幻之书第12卷", "玄幻之书第123卷", "Dragon's Tale", "DRAGON tail",
                              "100% Wild_Card", "back\\slash 书", "Émile et 😀", "第二章 龍"}) {
      auto res = Client().Post(
          "/book", {{"authorId", author_.author_id}, {"categoryId", 1}, {"title", title}},
          Bearer(admin_));
      ASSERT_EQ(res.json["code"], 0) << title << ": " << res.body;
      const auto book = Scalar("SELECT id FROM books WHERE title = ?", {title});
      // The chapter's title starts with its book's title, so a text that finds the book finds this
      // chapter too.
      res = Client().Post(
          "/chapter", {{"bookId", book}, {"title", std::string(title) + " 一"}, {"content", "c"}},
          Bearer(admin_));
      ASSERT_EQ(res.json["code"], 0) << res.body;
    }
    for (const char* pen : {"Dragon Writer", "龍の作家", "wild_pen 100%"}) {
      MakeAuthor(RegisterReader(std::string("pen") + std::to_string(++n_) + "@example.com"), 1);
      // The row with the highest id is the author just made, so the rename has to follow
      // MakeAuthor before another author is added.
      Exec("UPDATE authors SET pen_name = ? WHERE id = (SELECT MAX(id) FROM authors)", {pen});
    }
  }

  std::string admin_ = AdminToken();
  SignedInAuthor author_;
  int n_ = 0;
};

TEST_F(SearchTest, EveryTextFilterAnswersTheScan) {
  struct List {
    const char* path;  // the filter's key ends it
    const char* table;
    const char* column;
    bool admin;
  };
  const List lists[] = {{"/book/app/list?size=100&title=", "books", "title", false},
                        {"/book?size=100&title=", "books", "title", true},
                        {"/chapter?size=100&title=", "chapters", "title", true},
                        {"/author?size=100&penName=", "authors", "pen_name", true}};
  const char* texts[] = {"玄幻",  "书第12", "第1_3", "dragon", "DRAGON'S",    "ta_l",
                         "100%",  "%",      "_",     "d%n",    "\\s",         "ck\\",
                         "émile", "😀",      "龍",    "Wild_C", "no such text"};
  for (const auto& list : lists) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(list.path) + text);
      auto res = Client().Get(list.path + Encoded(text),
                              list.admin ? Bearer(admin_) : test_support::HeaderList{});
      ASSERT_EQ(res.json["code"], 0) << res.body;
      const auto want = Rows(std::string("SELECT id FROM ") + list.table +
                                 " WHERE deleted_at IS "
                                 "NULL AND " +
                                 list.column + " LIKE CONCAT('%', ?, '%') ORDER BY id",
                             {std::string(text)});
      // The total and the ids are both held against the whole scan, so all matches must fit the
      // one page of 100.
      EXPECT_EQ(res.json["data"]["total"], static_cast<std::int64_t>(want.size()));
      std::vector<std::int64_t> got, wanted;
      // A list that is no array counts as no rows, which passes only if the scan found none.
      if (res.json["data"]["list"].is_array()) {
        for (const auto& row : res.json["data"]["list"]) got.push_back(row["id"]);
      }
      for (const auto& row : want) wanted.push_back(row.Int("id"));
      // Only the set of rows matters here, not the order the list gives; the scan's ids are
      // already sorted by its ORDER BY.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, wanted);
    }
  }
}

}  // namespace
}  // namespace api_test
