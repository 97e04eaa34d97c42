// Searches through the gram indexes answer exactly what the plain LIKE scan answers: the same
// rows and the same count, for thousands of random texts (Chinese, Latin in both cases and with
// accents, digits, the wildcards, quotes, backslashes, emoji, full-width and ignorable
// characters, 1 to 100 characters) on seeded tables, and again after random writes of which
// some were rolled back. A rolled-back write leaves the gram table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "framework/core/text.h"
#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/chapters.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// The characters texts are made of, the common ones more than once.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "玄", "幻", "之", "书", "第",     "卷",     "天", "地", "龍", "龙", "书", "第", "天",
      "a",  "A",  "b",  "B",  "c",      "é",      "É",  "e",  "E",  "ß",  "s",  "S",  "a",
      "b",  "0",  "1",  "2",  "9",      "1",      "%",  "_",  "'",  "\"", "\\", " ",  "😀",
      "😃",  "🐉",  "Ａ", "１", "\u200b", "\u0301", "ｂ", "x",  "X",  "2"};
  return pieces;
}

struct Searched {
  const char* name;
  const fw::db::Dao* dao;
  const char* column;
  fw::db::TextIndex index;
  const char* grams;
};

std::vector<Searched> SearchedColumns() {
  return {{"book titles", &dao::Books, "title", dao::Books.TitleIndex(), "book_title_grams"},
          {"chapter titles", &dao::Chapters, "title", dao::Chapters.TitleIndex(),
           "chapter_title_grams"},
          {"pen names", &dao::Authors, "pen_name", dao::Authors.PenNameIndex(),
           "author_pen_name_grams"}};
}

class SearchTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    const char* seed = std::getenv("SEARCH_SEED");
    seed_ = seed != nullptr ? std::strtoul(seed, nullptr, 10) : 27;
    rng_.seed(seed_);
  }

  std::string RandomText(std::size_t min, std::size_t max) {
    std::uniform_int_distribution<std::size_t> length(min, max);
    std::uniform_int_distribution<std::size_t> pick(0, Pieces().size() - 1);
    std::string out;
    for (std::size_t n = length(rng_); n > 0; --n) out += Pieces()[pick(rng_)];
    return out;
  }

  // The characters of a UTF-8 text.
  static std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      out.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }

  // A text to search for: a part of a stored text, changed a little (other case, a character
  // made a wildcard, a wildcard put in), or a random one.
  std::string SearchText(const std::vector<std::string>& stored) {
    std::uniform_int_distribution<int> coin(0, 9);
    if (stored.empty() || coin(rng_) < 3) return RandomText(1, 100);
    std::uniform_int_distribution<std::size_t> which(0, stored.size() - 1);
    auto chars = Characters(stored[which(rng_)]);
    std::uniform_int_distribution<std::size_t> from(0, chars.size() - 1);
    const std::size_t start = from(rng_);
    std::uniform_int_distribution<std::size_t> length(
        1, std::min<std::size_t>(chars.size() - start, 12));
    std::vector<std::string> part(
        chars.begin() + static_cast<std::ptrdiff_t>(start),
        chars.begin() + static_cast<std::ptrdiff_t>(start + length(rng_)));
    for (auto& c : part) {
      const int roll = coin(rng_);
      if (c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])) && roll == 0) {
        c = std::string(1, static_cast<char>(std::islower(static_cast<unsigned char>(c[0]))
                                                 ? std::toupper(c[0])
                                                 : std::tolower(c[0])));
      } else if (roll == 1 && part.size() > 2) {
        c = "_";
      } else if (roll == 2) {
        c += "%";
      }
    }
    std::string out;
    for (const auto& c : part) out += c;
    return out;
  }

  // Stored texts, `count` of them, written with one multi-row statement per hundred rows.
  void Seed(const Searched& s, int count) {
    for (int done = 0; done < count;) {
      std::string sql;
      std::vector<fw::db::Value> args;
      for (int i = 0; i < 100 && done < count; ++i, ++done) {
        sql += sql.empty() ? "" : ", ";
        if (std::string(s.column) == "pen_name") {
          sql += "(?, ?)";
          args.emplace_back(RandomText(1, 40));
          args.emplace_back(std::int64_t{next_user_++});
        } else if (std::string(s.name) == "chapter titles") {
          sql += "(?, 1)";
          args.emplace_back(RandomText(1, 40));
        } else {
          sql += "(?)";
          args.emplace_back(RandomText(1, 40));
        }
      }
      const std::string columns = std::string(s.column) == "pen_name"       ? "(pen_name, user_id)"
                                  : std::string(s.name) == "chapter titles" ? "(title, book_id)"
                                                                            : "(title)";
      // Equal live titles of books are refused by their unique key: those rows are left out.
      RawExec("INSERT IGNORE INTO `" + s.dao->table().name + "` " + columns + " VALUES " + sql,
              args);
    }
  }

  std::vector<std::string> Stored(const Searched& s) {
    auto texts = db().Execute("SELECT `" + std::string(s.column) + "` AS t FROM `" +
                              s.dao->table().name + "` WHERE deleted_at IS NULL");
    EXPECT_TRUE(texts.has_value());
    std::vector<std::string> out;
    if (texts) {
      for (const auto& row : texts->rows) out.push_back(row.Text("t"));
    }
    return out;
  }

  // Searches `rounds` texts both ways; answers how many found a row and how many the index
  // narrowed.
  std::pair<int, int> Compare(const Searched& s, int rounds) {
    const auto stored = Stored(s);
    int found = 0;
    int narrowed = 0;
    for (int i = 0; i < rounds; ++i) {
      const std::string text = SearchText(stored);
      SCOPED_TRACE(std::string(s.name) + ", seed " + std::to_string(seed_) + ", text \"" +
                   fw::LogText(text) + "\"");
      const auto scan = s.dao->Ctx(ctx()).WhereContains(s.column, text);
      auto want = scan.OrderBy("id").Array<std::int64_t>("id");
      auto want_total = scan.Count();
      if (!want || !want_total) {
        ADD_FAILURE() << "a scan failed: " << (want ? want_total.error() : want.error()).What();
        continue;
      }
      // As the services search (only grams rare against the table narrow), and through every
      // gram of the text whatever its rows.
      auto every = s.index;
      every.probe = false;
      for (const auto& index : {s.index, every}) {
        SCOPED_TRACE(index.probe ? "rare grams" : "every gram");
        const auto indexed = s.dao->Ctx(ctx()).WhereContains(s.column, text, index);
        auto got = indexed.OrderBy("id").Array<std::int64_t>("id");
        auto got_total = indexed.Count();
        if (!got || !got_total) {
          ADD_FAILURE() << "a search failed: " << (got ? got_total.error() : got.error()).What();
          continue;
        }
        EXPECT_EQ(*got, *want);
        EXPECT_EQ(*got_total, *want_total);
      }
      found += want->empty() ? 0 : 1;
      narrowed += fw::db::text_index::GramsOf(text).empty() ? 0 : 1;
    }
    return {found, narrowed};
  }

  // Random writes, each its own unit of work; about a third are rolled back.
  void Write(const Searched& s, int count) {
    const std::string table = s.dao->table().name;
    const std::string column = s.column;
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int i = 0; i < count; ++i) {
      const bool roll_back = coin(rng_) == 0;
      const int k = kind(rng_);
      const std::string text = RandomText(1, 40);
      const std::int64_t user = next_user_++;
      auto done = fw::db::RunTransaction(ctx(), [&](const fw::Ctx& tx) -> fw::Status {
        auto some = fw::db::Execute(tx, "SELECT id FROM `" + table + "` ORDER BY RAND(?) LIMIT 1",
                                    {std::int64_t{i}});
        if (!some) return fw::Fail(some.error());
        const std::int64_t id = some->rows.empty() ? 0 : some->rows[0].Int("id");
        fw::Result<fw::db::ExecResult> w = fw::db::ExecResult{};
        switch (k) {
          case 0:
          case 1:
            w = column == "pen_name"
                    ? fw::db::Execute(
                          tx, "INSERT IGNORE INTO `authors` (pen_name, user_id) VALUES (?, ?)",
                          {text, user})
                : table == "chapters"
                    ? fw::db::Execute(tx, "INSERT INTO `chapters` (title, book_id) VALUES (?, 1)",
                                      {text})
                    : fw::db::Execute(tx, "INSERT IGNORE INTO `books` (title) VALUES (?)", {text});
            break;
          case 2:
          case 3:
            w = fw::db::Execute(
                tx, "UPDATE IGNORE `" + table + "` SET `" + column + "` = ? WHERE id = ?",
                {text, id});
            break;
          case 4:
            w = fw::db::Execute(tx,
                                "UPDATE IGNORE `" + table +
                                    "` SET deleted_at = IF(deleted_at IS NULL, UTC_TIMESTAMP(), "
                                    "NULL) WHERE id = ?",
                                {id});
            break;
          default:
            w = fw::db::Execute(tx, "DELETE FROM `" + table + "` WHERE id = ?", {id});
        }
        if (!w) return fw::Fail(w.error());
        if (roll_back) return fw::Fail(fw::Error::Internal("rolled back on purpose"));
        return fw::Ok();
      });
      if (roll_back) {
        EXPECT_FALSE(done.has_value());
      } else {
        ASSERT_TRUE(done.has_value()) << done.error().What();
      }
    }
  }

  // A digest of the whole gram table.
  std::string GramDigest(const Searched& s) {
    return Raw(std::string("SELECT CONCAT(COUNT(*), ':', COALESCE(BIT_XOR(CRC32(CONCAT(HEX(gram), "
                           "'|', ") +
               s.index.key + "))), 0)) AS d FROM `" + s.grams + "`")
        .Text("d");
  }

  unsigned long seed_ = 27;
  std::mt19937 rng_;
  std::int64_t next_user_ = 1;
};

TEST_F(SearchTest, IndexAnswersEqualTheScanForRandomTexts) {
  RawExec("TRUNCATE TABLE book_title_grams");
  RawExec("TRUNCATE TABLE chapter_title_grams");
  RawExec("TRUNCATE TABLE author_pen_name_grams");
  RawExec("TRUNCATE TABLE authors");
  struct Plan {
    int rows, texts, writes, texts_after;
  };
  const Plan plans[] = {{3000, 2000, 300, 1000}, {1500, 500, 150, 300}, {1500, 500, 150, 300}};
  const auto columns = SearchedColumns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& s = columns[i];
    const auto& plan = plans[i];
    SCOPED_TRACE(s.name);
    Seed(s, plan.rows);
    const auto [found, narrowed] = Compare(s, plan.texts);
    // Not vacuous: most texts are narrowed by the index, and many find rows.
    EXPECT_GT(narrowed, plan.texts / 2);
    EXPECT_GT(found, plan.texts / 4);
    Write(s, plan.writes);
    Compare(s, plan.texts_after);
  }
}

TEST_F(SearchTest, ARolledBackWriteLeavesTheGramsAsTheyWere) {
  const auto s = SearchedColumns().front();
  Seed(s, 50);
  const std::string before = GramDigest(s);
  const std::int64_t id = Raw("SELECT MIN(id) AS id FROM books WHERE deleted_at IS NULL").Int("id");
  for (const char* sql :
       {"UPDATE books SET title = 'rolled back 回滚' WHERE id = ?",
        "UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE id = ?",
        "DELETE FROM books WHERE id = ?", "INSERT INTO books (title) VALUES (CONCAT('new ', ?))"}) {
    SCOPED_TRACE(sql);
    auto done = fw::db::RunTransaction(ctx(), [&](const fw::Ctx& tx) -> fw::Status {
      auto w = fw::db::Execute(tx, sql, {id});
      if (!w) return fw::Fail(w.error());
      return fw::Fail(fw::Error::Internal("rolled back on purpose"));
    });
    EXPECT_FALSE(done.has_value());
    EXPECT_EQ(GramDigest(s), before);
  }
  // And a committed one changes them, so the digest tells.
  RawExec("UPDATE books SET title = 'committed 提交' WHERE id = ?", {id});
  EXPECT_NE(GramDigest(s), before);
}

}  // namespace
}  // namespace dbtest
