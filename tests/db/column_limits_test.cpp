// What a column can hold, read from the migrated schema: values that do not fit are refused as
// invalid fields (code 51) before any statement is sent.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/db/column_limits.h"
#include "internal/dao/chapters.h"
#include "internal/dao/users.h"
#include "internal/model/do/chapters.h"
#include "internal/model/do/users.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// Checks column limits at two levels. The first test describes a table by hand and asks Check
// about values on both sides of each limit. The second loads the limits from the real schema,
// attaches them to a Database of its own and expects Fits, Insert and Update to refuse the same
// kind of value, with the statement counter unchanged. Only the second needs a database server.
TEST(ColumnLimitsTest, TextsByCharactersAndBytesIntegersByTheirType) {
  fw::db::ColumnLimits limits;
  // The last two numbers are the limits in characters and in bytes. Four characters of three bytes
  // make 12, within 16, so for this column the character count decides.
  limits.Add("t", "name", "varchar", "varchar(4)", 4, 16);
  limits.Add("t", "body", "text", "text", 65535, 65535);
  // The integer columns pass zero for both sizes: their range follows from the type, and
  // "unsigned" appears only in the full type text. The number in brackets is no limit, as
  // tinyint(4) still takes 127.
  limits.Add("t", "tiny", "tinyint", "tinyint(4)", 0, 0);
  limits.Add("t", "flag", "tinyint", "tinyint(3) unsigned", 0, 0);
  limits.Add("t", "count", "int", "int(11)", 0, 0);
  limits.Add("t", "big", "bigint", "bigint(20)", 0, 0);
  limits.Add("t", "points", "bigint", "bigint(20) unsigned", 0, 0);
  limits.Add("t", "score", "double", "double", 0, 0);
  struct Case {
    const char* column;
    fw::db::Value value;
    bool fits;
  };
  // Most cases come in pairs, the last value that fits and the first that does not. A null fits
  // here, and so does a value of any length for a column that was never added.
  const std::vector<Case> cases = {
      {"name", std::string("abcd"), true},
      {"name", std::string("abcde"), false},
      {"name", std::string("分类书名"), true},  // four characters of three bytes
      {"name", std::string("分类书名字"), false},
      {"body", std::string(65535, 'x'), true},
      {"body", std::string(65536, 'x'), false},
      {"body", std::string(21845, 'x') + std::string("中") + std::string(21844, 'x'), true},
      {"tiny", std::int64_t{127}, true},
      {"tiny", std::int64_t{128}, false},
      {"tiny", std::int64_t{-128}, true},
      {"tiny", std::int64_t{-129}, false},
      {"flag", std::int64_t{255}, true},
      {"flag", std::int64_t{256}, false},
      {"flag", std::int64_t{-1}, false},
      {"count", std::int64_t{2147483647}, true},
      {"count", std::int64_t{2147483648LL}, false},
      {"count", std::int64_t{-2147483648LL}, true},
      {"count", std::int64_t{-2147483649LL}, false},
      {"count", std::uint64_t{2147483648ULL}, false},
      {"big", std::int64_t{INT64_MIN}, true},
      {"big", std::uint64_t{9223372036854775808ULL}, false},
      {"points", std::uint64_t{UINT64_MAX}, true},
      {"points", std::int64_t{-1}, false},
      {"score", 1e300, true},
      {"name", std::monostate{}, true},
      {"unknown", std::string(100000, 'x'), true},
  };
  for (const Case& c : cases) {
    // Cut to 20 bytes, as some of the texts are over 65000 bytes long.
    SCOPED_TRACE(std::string(c.column) + " " + fw::db::ToText(c.value).substr(0, 20));
    const fw::Status checked = limits.Check("t", c.column, c.value);
    EXPECT_EQ(checked.has_value(), c.fits);
    if (!checked) {
      EXPECT_EQ(checked.error().code(), fw::kCodeValidation);
    }
  }
  // A table with no limits added is not checked, even when a column of the same name is limited
  // elsewhere.
  EXPECT_TRUE(limits.Check("other", "name", std::string(100, 'x')).has_value());
}

class ColumnLimitsDbTest : public DbTest {};

// The limits of the migrated schema: a record that does not fit is refused by Fits and by
// Insert or Update alike, with no statement sent; one that fits is written.
TEST_F(ColumnLimitsDbTest, RecordsThatDoNotFitTheSchemaSendNoStatement) {
  auto loaded = fw::db::ColumnLimits::Load(db());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().What();
  // A Database apart from the shared one, so that the limits and the statement count belong to
  // this test alone.
  fw::db::Database limited(Shared().config);
  limited.SetColumnLimits(*loaded);
  const fw::Ctx ctx(&limited);

  model::do_::Users user;
  user.Username = "u";
  user.Email = std::string(186, 'a') + "@x.io";  // 191 characters: the column's size
  EXPECT_TRUE(dao::Users.Ctx(ctx).Fits(user).has_value());
  // 187 letters and the five characters of "@x.io" make 192, one more than the column holds.
  user.Email = std::string(187, 'a') + "@x.io";
  model::do_::Chapters chapter;
  chapter.Title = "t";
  chapter.IsLocked = 1;
  // 2147483648, one above the largest signed 32-bit integer; the last insert takes one less and is
  // written.
  chapter.WordCount = std::int64_t{1} << 31;
  // Read before the four refusals and compared after them: an equal count shows that nothing was
  // sent, not merely that the server said no.
  const auto before = limited.statement_count();
  const auto refused = [](const auto& result) {
    return !result.has_value() && result.error().code() == fw::kCodeValidation;
  };
  EXPECT_TRUE(refused(dao::Users.Ctx(ctx).Fits(user)));
  EXPECT_TRUE(refused(dao::Users.Ctx(ctx).Insert(user)));
  EXPECT_TRUE(refused(dao::Chapters.Ctx(ctx).Insert(chapter)));
  EXPECT_TRUE(refused(dao::Chapters.Ctx(ctx).WherePri(1).Update(chapter)));
  EXPECT_EQ(limited.statement_count(), before);
  chapter.WordCount = (std::int64_t{1} << 31) - 1;
  EXPECT_TRUE(dao::Chapters.Ctx(ctx).Insert(chapter).has_value());
  // Exactly one row: the table was emptied before the test, and the refused insert left nothing
  // behind.
  EXPECT_EQ(RawCount("chapters"), 1);
}

}  // namespace
}  // namespace dbtest
