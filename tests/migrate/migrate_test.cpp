// Schema migrations against a real MariaDB: order, records, the lock between concurrent runs,
// the baseline of a database made before migrations, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/db/migrate.h"
#include "tests/support/test_database.h"

namespace {

namespace migrate = fw::db::migrate;
namespace fs = std::filesystem;

// Runs statements as text; failures are test failures.
void Sql(fw::db::Database& db, const std::string& sql) {
  // A fatal failure here ends only Sql, not the test that called it, so the caller goes on with
  // its next line.
  auto lease = db.Acquire();
  ASSERT_TRUE(lease.has_value()) << lease.error().What();
  auto done = db.ExecuteText(*lease, sql);
  ASSERT_TRUE(done.has_value()) << done.error().What() << "\n" << sql;
}

// The query must name its number `n`. A failed query or an empty result gives -1, which no real
// count equals, so a comparison with 0 cannot pass by accident. EXPECT is used because ASSERT
// cannot return from a function with a result.
std::int64_t Count(fw::db::Database& db, const std::string& sql) {
  auto rows = db.Execute(sql);
  EXPECT_TRUE(rows.has_value()) << rows.error().What();
  return rows && !rows->rows.empty() ? rows->rows[0].Int("n") : -1;
}

// Looks only in the database the connection has selected, so tables of the same name elsewhere on
// the server do not count. A failed query reads as false.
bool HasTable(fw::db::Database& db, const std::string& table) {
  auto rows = db.Execute(
      "SELECT COUNT(*) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_NAME = ?",
      {table});
  return rows && !rows->rows.empty() && rows->rows[0].Int("n") == 1;
}

// Builds the list in the order given, without sorting and without touching the disk.
std::vector<migrate::Migration> Migrations(
    std::initializer_list<std::pair<const char*, const char*>> files) {
  std::vector<migrate::Migration> out;
  for (const auto& [name, sql] : files) out.push_back(migrate::FromText(name, sql));
  return out;
}

// If the directory cannot be read, the failure is recorded and an empty list comes back, so tests
// that call front() assert first that the list is not empty.
std::vector<migrate::Migration> Shipped() {
  auto shipped = migrate::ReadDir(test_support::MigrationsDir());
  EXPECT_TRUE(shipped.has_value()) << shipped.error().What();
  return shipped.value_or(std::vector<migrate::Migration>{});
}

// Keeps the order, so comparing the result with a report's `applied` checks the order of the runs
// as well as the names.
std::vector<std::string> Names(const std::vector<migrate::Migration>& migrations) {
  std::vector<std::string> names;
  for (const auto& m : migrations) names.push_back(m.name);
  return names;
}

class MigrateTest : public ::testing::Test {
 protected:
  // An empty database of its own for each test.
  void SetUp() override {
    config_ = test_support::ServerConfig();
    // The prefix has 16 characters and at most 40 of the test's name follow, 56 in all. Two tests
    // whose names share their first 40 characters would get the same database.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Database names hold at most 64 characters.
    const std::string name = "brimlet_migrate_" + std::string(info->name()).substr(0, 40);
    {
      // This connection is opened while config_ does not yet name the new database. Dropping first
      // clears what an aborted run may have left behind.
      fw::db::Database server(config_);
      Sql(server, "DROP DATABASE IF EXISTS `" + name + "`");
      Sql(server,
          "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    }
    // Set only once the database exists; from here on each Database opened from config_ works
    // inside it.
    config_.database = name;
    db_ = std::make_unique<fw::db::Database>(config_);
  }
  void TearDown() override {
    // The test's own Database goes before its schema is dropped. The drop then uses a fresh server
    // configuration, because config_ names the very database being removed; that name is still
    // needed for the statement.
    db_.reset();
    fw::db::Config server_config = test_support::ServerConfig();
    fw::db::Database server(server_config);
    Sql(server, "DROP DATABASE IF EXISTS `" + config_.database + "`");
  }

  // After SetUp this names the test's own database. Tests copy it or open more Databases from it
  // when they need a second session.
  fw::db::Config config_;
  std::unique_ptr<fw::db::Database> db_;
};

// Works on text alone and needs no server.
TEST(MigrateText, StatementsSplitOutsideQuotesAndComments) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> statements;
  };
  const Case cases[] = {
      {"plain",
       "CREATE TABLE a (x INT);\nCREATE TABLE b (y INT);\n",
       {"CREATE TABLE a (x INT)", "CREATE TABLE b (y INT)"}},
      {"semicolon in a text",
       "INSERT INTO t VALUES ('a;b', \"c;d\");",
       {"INSERT INTO t VALUES ('a;b', \"c;d\")"}},
      {"escaped quote", "INSERT INTO t VALUES ('it\\'s;');", {"INSERT INTO t VALUES ('it\\'s;')"}},
      {"quoted name", "CREATE TABLE `odd;name` (x INT);", {"CREATE TABLE `odd;name` (x INT)"}},
      {"comments",
       "-- one; two\n# three; four\nSELECT 1 /* five; six */ + 1;\n-- end",
       {"SELECT 1   + 1"}},
      {"executable comment kept", "SELECT /*!50700 1; */ 2;", {"SELECT /*!50700 1; */ 2"}},
      {"no final semicolon", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
      {"only comments", "-- nothing\n;\n/* at all */;", {}},
      {"another delimiter for bodies with statements",
       "SELECT 1;\nDELIMITER //\nCREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW\nBEGIN\n"
       "  INSERT INTO b VALUES (1); INSERT INTO b VALUES (2);\nEND //\nCALL p() //\n"
       "  delimiter ;\nSELECT 2;",
       {"SELECT 1",
        "CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW\nBEGIN\n  INSERT INTO b VALUES (1); "
        "INSERT INTO b VALUES (2);\nEND",
        "CALL p()", "SELECT 2"}},
      {"DELIMITER only between statements",
       "SELECT 'x\nDELIMITER //';",
       {"SELECT 'x\nDELIMITER //'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so a statement that is lost, added, split or not trimmed fails the
    // case.
    EXPECT_EQ(migrate::SplitStatements(c.sql), c.statements);
  }
}

TEST(MigrateFiles, ReadInNumberOrderAndMisnamedFilesRefused) {
  const fs::path dir = fs::temp_directory_path() / "brimlet_migrate_files";
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // ReadDir opens the file.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  };
  // The path is the same in each run, so files left by an aborted one would otherwise be read too.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Written out of order, so that the sorted result must come from ReadDir.
  write("0002_second.sql", "SELECT 2;");
  write("0010_tenth.sql", "SELECT 10;");
  write("0001_first.sql", "SELECT 1;");
  write("README.md", "not a migration");
  auto read = migrate::ReadDir(dir.string());
  ASSERT_TRUE(read.has_value()) << read.error().What();
  EXPECT_EQ(Names(*read),
            (std::vector<std::string>{"0001_first.sql", "0002_second.sql", "0010_tenth.sql"}));
  // The checksum depends on the text and not on the name: the same SQL under the name `x` gives
  // the same value.
  EXPECT_EQ(read->front().checksum, migrate::FromText("x", "SELECT 1;").checksum);
  EXPECT_EQ(read->front().checksum.size(), 64u);

  // In turn: a dash where the underscore belongs, no number, nothing before the underscore, and
  // the number 0002 used a second time.
  for (const char* bad : {"0003-dash.sql", "third.sql", "_0003.sql", "0002_again.sql"}) {
    SCOPED_TRACE(bad);
    write(bad, "SELECT 3;");
    auto refused = migrate::ReadDir(dir.string());
    EXPECT_FALSE(refused.has_value());
    // The error exists only in a refused result. It has to name the offending file.
    if (!refused) {
      EXPECT_NE(refused.error().What().find(bad), std::string::npos);
    }
    // Removed before the next name is tried, so each refusal has a single cause.
    fs::remove(dir / bad);
  }
  // A missing directory is an error, not an empty list of migrations.
  EXPECT_FALSE(migrate::ReadDir((dir / "missing").string()).has_value());
  fs::remove_all(dir);
}

TEST_F(MigrateTest, ShippedMigrationsApplyOnceThenNothing) {
  const auto shipped = Shipped();
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(shipped.front().name, "0001_initial.sql");

  auto first = migrate::Apply(*db_, shipped);
  ASSERT_TRUE(first.has_value()) << first.error().What();
  EXPECT_EQ(first->applied, Names(shipped));
  // The baseline stays empty because the database had no tables to take over.
  EXPECT_EQ(first->baseline, "");
  EXPECT_TRUE(HasTable(*db_, "users"));
  EXPECT_TRUE(HasTable(*db_, "policy_rule"));

  auto recorded = db_->Execute(
      "SELECT `name`, `checksum`, `applied_at` FROM schema_migrations "
      "ORDER BY `name`");
  ASSERT_TRUE(recorded.has_value());
  ASSERT_EQ(recorded->rows.size(), shipped.size());
  // Row i is compared with file i, which holds as long as the text order of the names is also
  // their number order, as it is with zero-padded numbers.
  for (std::size_t i = 0; i < shipped.size(); ++i) {
    EXPECT_EQ(recorded->rows[i].Text("name"), shipped[i].name);
    EXPECT_EQ(recorded->rows[i].Text("checksum"), shipped[i].checksum);
    EXPECT_FALSE(recorded->rows[i].IsNull("applied_at"));
  }

  auto second = migrate::Apply(*db_, shipped);
  ASSERT_TRUE(second.has_value()) << second.error().What();
  EXPECT_TRUE(second->applied.empty());
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM schema_migrations"),
            static_cast<std::int64_t>(shipped.size()));
}

// Each run has a connection of its own; the server lock makes the second wait for the first and
// then find everything recorded. Without it both would run the files: the CREATE TABLE would fail
// in one of them, or the INSERT would run twice.
TEST_F(MigrateTest, ConcurrentRunsApplyEachFileOnce) {
  // The sleep keeps the first file running for 0.3 s, so that the other runs arrive while it is
  // still at work. Neither file can be repeated unnoticed: the table has no IF NOT EXISTS, and
  // each INSERT adds a row.
  const auto files = Migrations({
      {"0001_counter.sql",
       "CREATE TABLE runs (id BIGINT AUTO_INCREMENT PRIMARY KEY);\n"
       "DO SLEEP(0.3);"},
      {"0002_count.sql", "INSERT INTO runs () VALUES ();"},
  });
  constexpr int kRuns = 3;
  // Sized before the threads start: each one writes only its own element, so no lock is needed,
  // and the vector must not grow meanwhile.
  std::vector<fw::Result<migrate::Report>> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      fw::db::Database own(config_);
      results[i] = migrate::Apply(own, files);
    });
  }
  for (auto& t : threads) t.join();
  // Which run applies which file is open; only the sum is fixed. Three runs may report 2, 0 and 0,
  // for example.
  std::size_t applied = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().What();
    applied += r->applied.size();
  }
  EXPECT_EQ(applied, files.size());  // every file by exactly one run
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM runs"), 1);
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM schema_migrations"), 2);
}

// A database that an earlier version loaded from the schema file directly: its tables exist, the
// record table does not. It is taken as it is, rows included.
TEST_F(MigrateTest, DatabaseMadeBeforeMigrationsIsBaselinedWithItsRows) {
  const auto shipped = Shipped();
  ASSERT_FALSE(shipped.empty());
  auto lease = db_->Acquire();
  ASSERT_TRUE(lease.has_value());
  // Runs the first file's statements without Apply, so its tables exist but nothing is recorded.
  for (const auto& statement : migrate::SplitStatements(shipped.front().sql)) {
    ASSERT_TRUE(db_->ExecuteText(*lease, statement).has_value()) << statement;
  }
  lease->Release();
  Sql(*db_,
      "INSERT INTO users (username, email, password_hash, created_at, updated_at) "
      "VALUES ('kept', 'kept@example.com', 'h', UTC_TIMESTAMP(), UTC_TIMESTAMP())");
  Sql(*db_, "INSERT INTO policy_rule (p_type, v0, v1) VALUES ('g', 'user', 'guest')");

  auto report = migrate::Apply(*db_, shipped);
  ASSERT_TRUE(report.has_value()) << report.error().What();
  EXPECT_EQ(report->baseline, "0001_initial.sql");
  const auto names = Names(shipped);
  // The baseline file is recorded without being run, so the list of applied files begins with the
  // second one.
  EXPECT_EQ(report->applied, std::vector<std::string>(names.begin() + 1, names.end()));
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM users WHERE email = 'kept@example.com'"), 1);
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM policy_rule"), 1);
  EXPECT_EQ(
      Count(*db_, "SELECT COUNT(*) AS n FROM schema_migrations WHERE `name` = '0001_initial.sql'"),
      1);
  // The baseline was recorded, so a second run finds an ordinary migrated database with nothing
  // left to do.
  auto again = migrate::Apply(*db_, shipped);
  ASSERT_TRUE(again.has_value()) << again.error().What();
  EXPECT_EQ(again->baseline, "");
  EXPECT_TRUE(again->applied.empty());
}

TEST_F(MigrateTest, ForeignTablesWithoutRecordsAreRefused) {
  // One table that shares its name with a shipped one is not enough for a baseline: the rest of
  // the first file's tables are absent.
  Sql(*db_, "CREATE TABLE users (id BIGINT PRIMARY KEY)");
  auto refused = migrate::Apply(*db_, Shipped());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().What().find("lacks the table"), std::string::npos)
      << refused.error().What();
  // The refusal comes before the record table is made, so the foreign database stays as it was.
  EXPECT_FALSE(HasTable(*db_, "schema_migrations"));
}

TEST_F(MigrateTest, ChangedOrMissingAppliedFileIsRefusedBeforeAnythingRuns) {
  ASSERT_TRUE(
      migrate::Apply(*db_, Migrations({{"0001_a.sql", "CREATE TABLE a (x INT);"}})).has_value());
  struct Case {
    const char* name;
    std::vector<migrate::Migration> files;
    const char* says;
  };
  // Both lists also hold the pending 0002_b.sql, whose table `b` would show that something ran
  // before the check. As a refusal changes nothing, both cases can share one database.
  const Case cases[] = {
      {"edited file",
       Migrations({{"0001_a.sql", "CREATE TABLE a (x BIGINT);"},
                   {"0002_b.sql", "CREATE TABLE b (x INT);"}}),
       "0001_a.sql was changed after it was applied"},
      {"removed file", Migrations({{"0002_b.sql", "CREATE TABLE b (x INT);"}}),
       "0001_a.sql is recorded as applied but is not among"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = migrate::Apply(*db_, c.files);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().What().find(c.says), std::string::npos) << refused.error().What();
    EXPECT_FALSE(HasTable(*db_, "b"));  // nothing ran
  }
}

TEST_F(MigrateTest, FailedFileIsNotRecordedAndRunsAgainOnceMended) {
  // The first statement of 0002_b.sql succeeds and MariaDB commits a CREATE TABLE at once, so `b`
  // remains although its file failed.
  auto broken = migrate::Apply(*db_, Migrations({{"0001_a.sql", "CREATE TABLE a (x INT);"},
                                                 {"0002_b.sql",
                                                  "CREATE TABLE b (x INT);\n"
                                                  "CREATE TABLE c (x NOSUCHTYPE);"}}));
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().What().find("0002_b.sql, statement 2 of 2"), std::string::npos)
      << broken.error().What();
  EXPECT_EQ(Count(*db_, "SELECT COUNT(*) AS n FROM schema_migrations"), 1);

  // 0001_a.sql must keep its text, since its checksum is recorded. 0002_b.sql may change because
  // it never was, and it needs IF NOT EXISTS for the `b` left by the failed run.
  auto mended = migrate::Apply(*db_, Migrations({{"0001_a.sql", "CREATE TABLE a (x INT);"},
                                                 {"0002_b.sql",
                                                  "CREATE TABLE IF NOT EXISTS b (x INT);\n"
                                                  "CREATE TABLE c (x INT);"}}));
  ASSERT_TRUE(mended.has_value()) << mended.error().What();
  EXPECT_EQ(mended->applied, std::vector<std::string>{"0002_b.sql"});
  EXPECT_TRUE(HasTable(*db_, "c"));
}

// The gram indexes and the books' counters are built for the rows already stored, in batches,
// while other sessions go on writing: no write waits for the whole build, and none is lost (the
// triggers exist before the stored rows are indexed).
TEST_F(MigrateTest, IndexesAndCountersAreBuiltForStoredRowsWhileWritesGoOn) {
  const auto shipped = Shipped();
  std::vector<migrate::Migration> before;
  for (const auto& m : shipped) {
    // A text comparison: `0019_x.sql` sorts before `0020`, while `0020_x.sql` sorts after it and
    // is left for the later run.
    if (m.name < "0020") before.push_back(m);
  }
  ASSERT_LT(before.size(), shipped.size());
  ASSERT_TRUE(migrate::Apply(*db_, before).has_value());
  // The seq_1_to_N tables are virtual ones of MariaDB's Sequence engine, so thousands of rows need
  // one statement.
  Sql(*db_,
      "INSERT INTO books (title) SELECT CONCAT('书', seq, '卷 Tome ', seq % 97) FROM "
      "seq_1_to_12000");
  // Books 1 to 3000 get three chapters each. Book 7 gets those of seq 6, 3006 and 6006, with sort
  // 6, 3 and 0 and 6 words each.
  Sql(*db_,
      "INSERT INTO chapters (book_id, title, word_count, sort) SELECT seq % 3000 + 1, "
      "CONCAT('第', seq, '章'), seq % 50, seq % 7 FROM seq_1_to_9000");
  Sql(*db_,
      "INSERT INTO authors (user_id, pen_name) SELECT seq, CONCAT('笔名 Pen', seq) FROM "
      "seq_1_to_3000");
  Sql(*db_,
      "INSERT INTO user_read_history (user_id, book_id, chapter_id) SELECT seq, seq % 500 + 1, 1 "
      "FROM seq_1_to_2000");

  // Another session writes books and pen names the whole time.
  std::atomic<bool> building = false;
  // Shared by the two threads, hence atomic: the main thread sets `building` and `stop`, the
  // writer counts.
  std::atomic<bool> stop = false;
  std::atomic<int> written_during = 0;
  std::thread writer([&] {
    fw::db::Database own(config_);
    for (std::int64_t n = 1; !stop; ++n) {
      // Read before the writes and again after them, so a round counts only if the build was seen
      // running at both ends.
      const bool during = building;
      auto done =
          n % 2 == 0
              ? own.Execute("INSERT INTO books (title) VALUES (CONCAT('新书 New ', ?))", {n})
              : own.Execute("UPDATE books SET title = CONCAT('改名 Renamed ', ?) WHERE id = ?",
                            {n, n % 12000 + 1});
      auto author = own.Execute("UPDATE authors SET pen_name = CONCAT('新笔名 ', ?) WHERE id = ?",
                                {n, n % 3000 + 1});
      // A failed write ends the writer's lambda, not the test; the join below still returns.
      ASSERT_TRUE(done.has_value()) << done.error().What();
      ASSERT_TRUE(author.has_value()) << author.error().What();
      if (during && building) ++written_during;
    }
  });
  // As `brimlet migrate` connects: a statement may run long.
  fw::db::Config long_statements = config_;
  long_statements.read_timeout_s = long_statements.write_timeout_s = 600;
  long_statements.wait_timeout_ms = 0;
  long_statements.max_statement_time_s = 0;
  fw::db::Database migrating(long_statements);
  building = true;
  auto applied = migrate::Apply(migrating, shipped);
  // The writer is stopped and joined before `applied` is asserted: a failed ASSERT returns from
  // the test, and destroying a thread that is still joinable terminates the program.
  building = false;
  stop = true;
  writer.join();
  ASSERT_TRUE(applied.has_value()) << applied.error().What();
  // Without a round completed during the build, the checks below would say nothing about
  // concurrent writes.
  EXPECT_GT(written_during, 0);

  // Every gram of every live row is there, also of the rows written during the build.
  struct Index {
    // `grams` is the index table for `column`, and `key` is its column holding the id of the
    // indexed row.
    const char* table;
    const char* column;
    const char* grams;
    const char* key;
  };
  for (const Index& i : {Index{"books", "title", "book_title_grams", "book_id"},
                         Index{"chapters", "title", "chapter_title_grams", "chapter_id"},
                         Index{"authors", "pen_name", "author_pen_name_grams", "author_id"}}) {
    SCOPED_TRACE(i.table);
    const std::string t = i.table, c = i.column;
    // Rebuilds the grams of two and three characters from the live rows and counts those absent
    // from the index. A text of 5 characters has pairs starting at 1 to 4 and triples at 1 to 3;
    // the sequences reach far enough for 255 characters.
    EXPECT_EQ(
        Count(migrating, "SELECT COUNT(*) AS n FROM (SELECT SUBSTRING(r." + c +
                             ", s.seq, 2) AS g, r.id FROM " + t +
                             " r JOIN seq_1_to_254 s ON s.seq < CHAR_LENGTH(r." + c +
                             ") WHERE r.deleted_at IS NULL UNION ALL SELECT SUBSTRING(r." + c +
                             ", s.seq, 3), r.id FROM " + t +
                             " r JOIN seq_1_to_253 s ON s.seq + 1 < CHAR_LENGTH(r." + c +
                             ") WHERE r.deleted_at IS NULL) x WHERE NOT EXISTS (SELECT 1 FROM " +
                             i.grams + " g WHERE g.gram = x.g AND g." + i.key + " = x.id)"),
        0);
  }
  // The counters were recounted from the rows.
  EXPECT_EQ(Count(migrating,
                  "SELECT COUNT(*) AS n FROM books b WHERE chapters_count <> (SELECT COUNT(*) "
                  "FROM chapters c WHERE c.book_id = b.id AND c.deleted_at IS NULL) OR "
                  "words_count <> (SELECT COALESCE(SUM(word_count), 0) FROM chapters c WHERE "
                  "c.book_id = b.id AND c.deleted_at IS NULL) OR read_count <> (SELECT COUNT(*) "
                  "FROM user_read_history h WHERE h.book_id = b.id)"),
            0);
  // For book 7 the chapter made from seq 6 must win with sort 6, although it was inserted first:
  // the id decides only between equal sort values.
  EXPECT_EQ(Count(migrating,
                  "SELECT COUNT(*) AS n FROM books WHERE id = 7 AND latest_chapter_id = "
                  "(SELECT id FROM chapters WHERE book_id = 7 ORDER BY sort DESC, id DESC "
                  "LIMIT 1)"),
            1);
}

}  // namespace
