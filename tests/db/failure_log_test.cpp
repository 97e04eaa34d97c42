// Failed statements say why in the log: one warning line per failure with the database's error
// number and text, never a bound value (and never a value the database quotes back).
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/dao/categories.h"
#include "internal/model/do/categories.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// The warning lines logged while `run` runs.
std::vector<std::string> WarningsOf(const std::function<void()>& run) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
  sink->set_level(spdlog::level::warn);
  sink->set_pattern("%l %v");
  auto logger = spdlog::default_logger();
  logger->sinks().push_back(sink);
  run();
  logger->flush();
  logger->sinks().pop_back();
  return sink->last_formatted();
}

fw::Result<std::int64_t> AddCategory(const fw::Ctx& ctx, const std::string& name) {
  model::do_::Categories row;
  row.Name = name;
  return dao::Categories.Ctx(ctx).Insert(row);
}

class FailureLogTest : public DbTest {};

TEST_F(FailureLogTest, EachFailedStatementLogsItsNumberAndTextOnceWithoutValues) {
  ASSERT_TRUE(AddCategory(ctx(), "taken-name-4711").has_value());
  struct Case {
    const char* what;
    std::function<fw::Status()> fail;
    std::string number;
    std::string text;    // a part of the database's own text the line must carry
    std::string secret;  // a bound value the line must not carry
  };
  const std::vector<Case> cases = {
      {"unknown column with a bound value",
       [] {
         auto rows = dao::Categories.Ctx(ctx())
                         .WhereRaw("no_such_column = ?", {std::string("bound-secret-1")})
                         .Count();
         if (!rows) return fw::Status(fw::Fail(rows.error()));
         return fw::Ok();
       },
       "1054", "Unknown column", "bound-secret-1"},
      {"duplicate key, whose text quotes the value",
       [] {
         auto id = AddCategory(ctx(), "taken-name-4711");
         if (!id) return fw::Status(fw::Fail(id.error()));
         return fw::Ok();
       },
       "1062", "Duplicate entry", "taken-name-4711"},
      {"a failed statement inside a unit of work, whose failure the unit answers",
       [] {
         return dao::Categories.Transaction(ctx(), [](const fw::Ctx& tx) -> fw::Status {
           auto rows = fw::db::Execute(tx, "SELECT missing_column FROM categories WHERE name = ?",
                                       {std::string("bound-secret-2")});
           if (!rows) return fw::Fail(rows.error());
           return fw::Ok();
         });
       },
       "1054", "Unknown column", "bound-secret-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fw::Status outcome;
    const auto lines = WarningsOf([&] { outcome = c.fail(); });
    ASSERT_FALSE(outcome.has_value());
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    const std::string& line = lines.front();
    EXPECT_NE(line.find(c.number), std::string::npos) << line;
    EXPECT_NE(line.find(c.text), std::string::npos) << line;
    EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
  }
  // Statements that succeed log nothing.
  EXPECT_TRUE(
      WarningsOf([] { EXPECT_TRUE(dao::Categories.Ctx(ctx()).Count().has_value()); }).empty());
}

}  // namespace
}  // namespace dbtest
