// The back office's readers (list, search, one reader, their ledger and purchases), feedback
// handling, the platform's figures per day and an author's own figures, and authors created
// with an e-mail they can sign in with.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/api/catalogue_fixtures.h"

namespace api_test {
namespace {

using nlohmann::json;

// The date `days` before today (UTC), as the database computes it.
std::string DaysAgo(int days) {
  // The database's clock is used because the rows are dated with UTC_TIMESTAMP() too; the
  // machine's local date could differ near midnight. CAST to CHAR gives plain text such as
  // 2024-03-05, which compares directly with the JSON dates.
  auto rows = Rows("SELECT CAST(DATE(UTC_TIMESTAMP() - INTERVAL ? DAY) AS CHAR) AS d",
                   {std::int64_t{days}});
  // Without a row the answer is an empty text, so the caller's comparison fails instead of
  // indexing past the end.
  return rows.empty() ? "" : rows[0].Text("d");
}

// An account made directly, created `days` ago; answers its id.
std::int64_t OldAccount(const std::string& email, int days, std::uint64_t points = 0) {
  return Insert(
      "INSERT INTO users (username, email, points, created_at, updated_at) VALUES "
      "(?, ?, ?, UTC_TIMESTAMP() - INTERVAL ? DAY, UTC_TIMESTAMP() - INTERVAL ? DAY)",
      {email.substr(0, email.find('@')), email, points, std::int64_t{days}, std::int64_t{days}});
}

// The answer of `path` for each token: the codes of the callers below administrators.
void ExpectOnlyAdmins(const std::string& method, const std::string& path, const std::string& reader,
                      const std::string& author) {
  // An empty token stands for the guest, who sends no header at all instead of an empty bearer
  // token.
  for (const auto& [who, token] : {std::pair{"guest", std::string()}, std::pair{"reader", reader},
                                   std::pair{"author", author}}) {
    const auto headers = token.empty() ? test_support::HeaderList{} : Bearer(token);
    // The POST carries none of the handler's fields. An administrator gets 51 for missing fields,
    // so a 7 here shows that the role is checked before the body.
    auto res = method == "GET" ? Client().Get(path, headers) : Client().Post(path, json{}, headers);
    EXPECT_EQ(res.json["code"], 7) << who << " " << method << " " << path << ": " << res.body;
  }
}

// Shared ground for the tests on readers, feedback and authors, and the base of DashboardTest. The
// tests write rows straight into the database and then compare what the HTTP endpoints answer, so
// each one depends on SetUp having removed the rows of the one before.
class BackOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearCatalogue();
    // These tables are emptied whole, not by user: the feedback test reads the table's only row
    // without a filter, and the daily figures add up the rows of all users.
    for (const char* table : {"user_points_logs", "user_sign_in_logs", "feedbacks"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    // The accounts these tests make directly, made afresh by each.
    Exec("DELETE FROM users WHERE email LIKE '%@bo.example'");
  }
  // Initialised with the fixture object, which gtest builds anew for each test, so the token is
  // fetched before SetUp runs.
  std::string admin_ = AdminToken();
};

TEST_F(BackOfficeTest, RoutesRefuseEveryoneButAdministrators) {
  const auto reader = ReaderToken("bo-reader@example.com");
  const auto author = AuthorAccount("bo-author@example.com").token;
  // Each path that needs an id carries one, so a refusal cannot be mistaken for the 51 that a
  // missing parameter gets.
  for (const std::string path : {"/reader", "/reader/detail?id=1", "/reader/points?userId=1",
                                 "/reader/purchases?userId=1", "/dashboard"}) {
    ExpectOnlyAdmins("GET", path, reader, author);
  }
  ExpectOnlyAdmins("POST", "/feedback/set-status", reader, author);
  // The author's own figures admit authors, not readers.
  EXPECT_EQ(Client().Get("/dashboard/author", Bearer(reader)).json["code"], 7);
  EXPECT_EQ(Client().Get("/dashboard/author").json["code"], 7);
}

TEST_F(BackOfficeTest, ReadersAreFoundByIdEmailOrNameSortedAndPaged) {
  // Ages and points are chosen to give different orders: by points ann (30), cid (20), bob (10),
  // but by id, newest first, cid, bob, ann.
  const auto ann = OldAccount("ann.list@bo.example", 5, 30);
  const auto bob = OldAccount("bob.list@bo.example", 4, 10);
  const auto cid = OldAccount("cid_list@bo.example", 3, 20);
  // Status 2 gives bob an author row without making him an author: below, authorId is set while
  // isAuthor stays false.
  MakeAuthor(bob, 2);

  // %40 is the encoded @, so the keyword is "bob.list@bo", part of one address only.
  auto by_email = Client().Get("/reader?keyword=bob.list%40bo", Bearer(admin_));
  ASSERT_EQ(by_email.json["code"], 0) << by_email.body;
  ASSERT_EQ(by_email.json["data"]["total"], 1);
  const auto& row = by_email.json["data"]["list"][0];
  EXPECT_EQ(row["id"], bob);
  EXPECT_EQ(row["email"], "bob.list@bo.example");
  EXPECT_EQ(row["points"], 10);
  EXPECT_EQ(row["authorStatus"], 2);
  EXPECT_EQ(row["isAuthor"], false);
  EXPECT_EQ(row["authorId"], AuthorIdOf(bob));
  // Only the first ten characters, the date, are compared; the time of day depends on when the
  // test runs.
  EXPECT_EQ(row["createdAt"].get<std::string>().substr(0, 10), DaysAgo(4));

  // By id, by user name; `_` is a letter, not a wildcard.
  auto by_id = Client().Get("/reader?keyword=" + std::to_string(cid), Bearer(admin_));
  // The digits of an id may also occur in another account's name or address, so the total is only
  // bounded from below, while the account with that very id has to come first.
  ASSERT_GE(by_id.json["data"]["total"], 1);
  EXPECT_EQ(by_id.json["data"]["list"][0]["id"], cid) << by_id.body;
  EXPECT_EQ(Client().Get("/reader?keyword=cid_", Bearer(admin_)).json["data"]["total"], 1);
  // %25 decodes to a percent sign, so the keyword is "ci%". Taken as a LIKE pattern it would find
  // cid_list; a total of 0 shows that it is matched literally.
  EXPECT_EQ(Client().Get("/reader?keyword=ci%25", Bearer(admin_)).json["data"]["total"], 0);
  EXPECT_EQ(Client().Get("/reader?keyword=ann", Bearer(admin_)).json["data"]["list"][0]["id"], ann);

  // Sorted by a column, paged; a column that is not offered orders by id, newest first.
  auto sorted = Client().Get("/reader?keyword=&sort=points%20desc&size=2", Bearer(admin_));
  ASSERT_EQ(sorted.json["code"], 0);
  const auto total = sorted.json["data"]["total"].get<std::int64_t>();
  // Only a lower bound, because accounts outside @bo.example survive SetUp and are listed as well.
  EXPECT_GE(total, 3);
  // Size 0 asks for the whole list at once, which then serves as the reference for the paged
  // answer.
  auto all = Client().Get("/reader?sort=points%20desc&size=0", Bearer(admin_));
  // Starting from the largest value lets the first row pass whatever its points. The comparison
  // admits equal neighbours, as several accounts may hold the same points.
  std::uint64_t last = UINT64_MAX;
  for (const auto& r : all.json["data"]["list"]) {
    EXPECT_LE(r["points"].get<std::uint64_t>(), last);
    last = r["points"].get<std::uint64_t>();
  }
  auto page2 = Client().Get("/reader?sort=points%20desc&size=2&page=2", Bearer(admin_));
  // Page 2 with two rows a page skips rows 0 and 1, so it begins with row 2 of the whole list.
  EXPECT_EQ(page2.json["data"]["list"][0]["id"], all.json["data"]["list"][2]["id"]);
  // An unknown sort column is no error: the code stays 0 and the ids descend.
  auto unsafe = Client().Get("/reader?sort=password_hash&size=0", Bearer(admin_));
  ASSERT_EQ(unsafe.json["code"], 0);
  EXPECT_GT(unsafe.json["data"]["list"][0]["id"], unsafe.json["data"]["list"][1]["id"]);
  // A keyword of 101 characters is refused as a bad parameter, not cut short or searched for.
  EXPECT_EQ(Client().Get("/reader?keyword=" + std::string(101, 'x'), Bearer(admin_)).json["code"],
            51);
}

// Builds one reader's history with known amounts and days, then reads it through the detail,
// ledger and purchase endpoints. The expected positions follow from the dates written here, so
// changing a day or an amount changes the assertions further down.
TEST_F(BackOfficeTest, OneReaderWithTheLedgerAndPurchasesNewestFirst) {
  const auto reader = OldAccount("ledger.reader@bo.example", 2, 75);
  const auto writer = OldAccount("ledger.writer@bo.example", 9);
  MakeAuthor(writer, 1);
  const auto book = MakeBook(AuthorIdOf(writer), "Ledger Book");
  std::vector<std::int64_t> chapters;
  for (int i = 1; i <= 3; ++i) {
    chapters.push_back(
        Insert("INSERT INTO chapters (book_id, title, content, sort, created_at, updated_at) "
               "VALUES (?, ?, 'x', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
               {book, "Chapter " + std::to_string(i), std::int64_t{i}}));
  }
  // Three purchases, a day apart, each with its ledger row; and a sign-in reward.
  for (int i = 0; i < 3; ++i) {
    // A later index means a newer and dearer purchase: i = 0 costs 10 three days ago, i = 1 costs
    // 11 two days ago, i = 2 costs 12 yesterday. Insert answers the new id, which the ledger row
    // names as its order.
    const auto bought = Insert(
        "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, "
        "purchase_time) VALUES (?, ?, ?, ?, UTC_TIMESTAMP() - INTERVAL ? DAY)",
        {reader, book, chapters[i], std::int64_t{10 + i}, std::int64_t{3 - i}});
    // The ledger holds the same amount with a minus sign and the same day, so both lists have the
    // same order.
    Exec(
        "INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, "
        "description, created_at) VALUES (?, 1, ?, ?, ?, UTC_TIMESTAMP() - INTERVAL ? DAY)",
        {reader, std::int64_t{-(10 + i)}, bought, "购买章节：Chapter " + std::to_string(i + 1),
         std::int64_t{3 - i}});
  }
  // Dated now, so it heads the ledger: +100, -12, -11, -10. Its type 2 keeps it out of the
  // changeType=1 filter.
  Exec(
      "INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, "
      "description, created_at) VALUES (?, 2, 100, 0, '签到奖励', UTC_TIMESTAMP())",
      {reader});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?)", {reader, book});

  auto detail = Client().Get("/reader/detail?id=" + std::to_string(reader), Bearer(admin_));
  ASSERT_EQ(detail.json["code"], 0) << detail.body;
  const auto& d = detail.json["data"];
  EXPECT_EQ(d["email"], "ledger.reader@bo.example");
  // The balance comes from the account itself, not from adding up the ledger, whose rows sum to
  // 100 - 33 = 67.
  EXPECT_EQ(d["points"], 75);
  EXPECT_EQ(d["purchasesCount"], 3);
  EXPECT_EQ(d["shelfCount"], 1);
  EXPECT_EQ(d["pointsLogsCount"], 4);
  // 0 stands for a reader without an author row.
  EXPECT_EQ(d["authorId"], 0);
  // An id that matches nobody answers 1003, whereas leaving the id out is a bad request with 51.
  EXPECT_EQ(Client().Get("/reader/detail?id=987654321", Bearer(admin_)).json["code"], 1003);
  EXPECT_EQ(Client().Get("/reader/detail", Bearer(admin_)).json["code"], 51);

  const std::string ledger = "/reader/points?userId=" + std::to_string(reader);
  auto first = Client().Get(ledger + "&size=2", Bearer(admin_));
  ASSERT_EQ(first.json["code"], 0) << first.body;
  EXPECT_EQ(first.json["data"]["total"], 4);
  // ASSERT stops the test here, because the next lines index both rows.
  ASSERT_EQ(first.json["data"]["list"].size(), 2u);
  EXPECT_EQ(first.json["data"]["list"][0]["description"], "签到奖励");
  EXPECT_EQ(first.json["data"]["list"][0]["pointsChange"], 100);
  EXPECT_EQ(first.json["data"]["list"][1]["pointsChange"], -12);
  auto second = Client().Get(ledger + "&size=2&page=2", Bearer(admin_));
  // The second page holds -11 and -10, so the oldest purchase is its last row.
  EXPECT_EQ(second.json["data"]["list"][1]["pointsChange"], -10);
  EXPECT_EQ(second.json["data"]["list"][1]["changeType"], 1);
  auto spent = Client().Get(ledger + "&changeType=1", Bearer(admin_));
  // The total counts the rows after the filter: three purchases, without the reward.
  EXPECT_EQ(spent.json["data"]["total"], 3);
  EXPECT_EQ(Client().Get("/reader/points", Bearer(admin_)).json["code"], 51);

  auto purchases =
      Client().Get("/reader/purchases?size=2&userId=" + std::to_string(reader), Bearer(admin_));
  ASSERT_EQ(purchases.json["code"], 0) << purchases.body;
  EXPECT_EQ(purchases.json["data"]["total"], 3);
  const auto& newest = purchases.json["data"]["list"][0];
  // chapters[2] was bought last, one day ago, so it comes first although it was inserted last.
  EXPECT_EQ(newest["chapterId"], chapters[2]);
  EXPECT_EQ(newest["chapterTitle"], "Chapter 3");
  EXPECT_EQ(newest["bookTitle"], "Ledger Book");
  EXPECT_EQ(newest["pointsUsed"], 12);
  EXPECT_EQ(newest["purchaseTime"].get<std::string>().substr(0, 10), DaysAgo(1));
  // A reader without rows: empty lists.
  auto none = Client().Get("/reader/purchases?userId=987654321", Bearer(admin_));
  EXPECT_EQ(none.json["data"]["total"], 0);
  // Without rows the list is JSON null, not an empty array. An unknown user is not refused here,
  // unlike in the detail endpoint.
  EXPECT_TRUE(none.json["data"]["list"].is_null());
}

TEST_F(BackOfficeTest, FeedbackMovesAmongItsStatesWithItsUpdateTime) {
  const auto token = ReaderToken("bo-feedback@example.com");
  ASSERT_EQ(
      Client().Post("/feedback", {{"content", "Crash on page 3"}}, Bearer(token)).json["code"], 0);
  // No filter is needed: SetUp emptied the table, so the row just posted is the only one.
  const auto id = Scalar("SELECT id FROM feedbacks");
  // The time is set far back so that a write by the handler shows. Otherwise the creation and the
  // change could fall in the same second and look alike.
  Exec("UPDATE feedbacks SET updated_at = '2020-01-01 00:00:00'");
  // The order includes a way back, from 3 to 1, and ends in 3, the state the list query and the
  // final check expect.
  for (int status : {2, 3, 1, 3}) {
    auto res =
        Client().Post("/feedback/set-status", {{"id", id}, {"status", status}}, Bearer(admin_));
    ASSERT_EQ(res.json["code"], 0) << status << ": " << res.body;
    EXPECT_EQ(Scalar("SELECT status FROM feedbacks WHERE id = ?", {id}), status);
    // MySQL answers the comparison as 1 or 0. The backdated value equals midnight of that day, so
    // it gives 0 until the handler writes a newer time.
    EXPECT_EQ(Scalar("SELECT updated_at > '2020-01-01' FROM feedbacks WHERE id = ?", {id}), 1);
    Exec("UPDATE feedbacks SET updated_at = '2020-01-01 00:00:00'");
  }
  EXPECT_EQ(Client().Get("/feedback?status=3", Bearer(admin_)).json["data"]["total"], 1);
  // States outside 1-3 and unknown feedback change nothing.
  for (const json& body : {json{{"id", id}, {"status", 4}}, json{{"id", id}, {"status", 0}},
                           json{{"id", id}}, json{{"status", 2}}}) {
    // The bodies are a state above the range, one below it, a missing state and a missing id; each
    // is refused as a bad parameter.
    EXPECT_EQ(Client().Post("/feedback/set-status", body, Bearer(admin_)).json["code"], 51) << body;
  }
  // State 2 is valid, so the request passes the parameter check and fails only on looking up the
  // id.
  auto missing =
      Client().Post("/feedback/set-status", {{"id", 987654321}, {"status", 2}}, Bearer(admin_));
  EXPECT_EQ(missing.json["code"], 1003);
  EXPECT_EQ(missing.json["message"], "Feedback not found");
  EXPECT_EQ(Scalar("SELECT status FROM feedbacks WHERE id = ?", {id}), 3);
}

// The figures of known rows, read by a server that keeps nothing.
class DashboardTest : public BackOfficeTest {
 protected:
  // The base clears the tables first. The extra server is started by the first test that finds
  // none and is then shared, with a caching time of 0 so that its figures follow the rows at once.
  void SetUp() override {
    BackOfficeTest::SetUp();
    if (!fresh_) fresh_ = StartApp(TestLimits() + "dashboard:\n  cacheSeconds: 0\n");
  }
  // Releases the shared server after the suite's last test, while the test program is still
  // running.
  static void TearDownTestSuite() { fresh_.reset(); }
  static test_support::HttpClient Fresh() { return test_support::HttpClient(fresh_->port()); }
  // Static because gtest makes a new fixture object for every test; an ordinary member would start
  // one server per test.
  static inline std::unique_ptr<cmd::App> fresh_;
};

// Known rows: readers, sign-ins, purchases, the ledger and reading reports on known days.
struct KnownRows {
  std::int64_t top = 0;    // bought 3 times yesterday
  std::int64_t older = 0;  // bought once 20 days ago
  // The id of the author row, which is not the id of the writer's user account.
  std::int64_t author = 0;
};

// Expected sums: yesterday 3 purchases for 30 points and 2 people reading; two days ago 3 sign-ins
// for 15 points and 7 points from ads; three days ago 3 new readers; ten days ago 1 new reader;
// twenty days ago 1 purchase for 20 points. Call it once per test, after SetUp, since the
// addresses are fixed.
KnownRows WriteKnownRows() {
  KnownRows k;
  // Forty days old, so the writer counts as a new reader in neither the 7 nor the 30 days that the
  // tests look at.
  const auto writer = OldAccount("dash.writer@bo.example", 40);
  MakeAuthor(writer, 1);
  k.author = AuthorIdOf(writer);
  k.top = MakeBook(k.author, "Dashboard Top");
  k.older = MakeBook(k.author, "Dashboard Older");
  std::vector<std::int64_t> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(OldAccount("dash.r" + std::to_string(i) + "@bo.example", 3));
  }
  // Ten days old: outside the week, inside the month.
  OldAccount("dash.old@bo.example", 10);
  for (int i = 0; i < 3; ++i) {
    const auto chapter = Insert(
        "INSERT INTO chapters (book_id, title, content, created_at, updated_at) "
        "VALUES (?, 'c', 'x', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {k.top});
    Exec(
        "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, "
        "purchase_time) VALUES (?, ?, ?, 10, UTC_TIMESTAMP() - INTERVAL 1 DAY)",
        {readers[i], k.top, chapter});
    Exec(
        "INSERT INTO user_points_logs (user_id, change_type, points_change, description, "
        "created_at) VALUES (?, 1, -10, '购买章节：c', UTC_TIMESTAMP() - INTERVAL 1 DAY)",
        {readers[i]});
    Exec(
        "INSERT INTO user_sign_in_logs (user_id, rule_id, sign_in_date, quantity, created_at) "
        "VALUES (?, 1, UTC_TIMESTAMP() - INTERVAL 2 DAY, 5, UTC_TIMESTAMP() - INTERVAL 2 DAY)",
        {readers[i]});
    Exec(
        "INSERT INTO user_points_logs (user_id, change_type, points_change, description, "
        "created_at) VALUES (?, 2, 5, '签到奖励', UTC_TIMESTAMP() - INTERVAL 2 DAY)",
        {readers[i]});
    // Two readers report progress yesterday, one of them on two chapters.
    if (i < 2) {
      // Readers 0 and 1 report; reader 2 buys a chapter but reports nothing.
      Exec(
          "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress, read_at) "
          "VALUES (?, ?, ?, 50, UTC_TIMESTAMP() - INTERVAL 1 DAY)",
          {readers[i], k.top, chapter});
    }
  }
  // Reader 0 reports on a second chapter, which makes three records yesterday from two people. A
  // count of records would give 3 where 2 is expected.
  Exec(
      "INSERT INTO user_read_records (user_id, book_id, chapter_id, progress, read_at) "
      "VALUES (?, ?, 999999, 50, UTC_TIMESTAMP() - INTERVAL 1 DAY)",
      {readers[0], k.top});
  // An ad reward has the same change_type 2 as a sign-in reward and differs by its description; it
  // has to count as 7 points by ads and leave the 15 by sign-in alone.
  Exec(
      "INSERT INTO user_points_logs (user_id, change_type, points_change, description, "
      "created_at) VALUES (?, 2, 7, '观看广告奖励', UTC_TIMESTAMP() - INTERVAL 2 DAY)",
      {readers[0]});
  // Twenty days back puts this purchase outside the 7 days and inside the 30, so only the longer
  // ranking names the older book.
  Exec(
      "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, "
      "purchase_time) VALUES (?, ?, 777777, 20, UTC_TIMESTAMP() - INTERVAL 20 DAY)",
      {readers[0], k.older});
  // Shelves and followers of the author's books.
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?), (?, ?)",
       {readers[0], k.top, readers[1], k.top});
  Exec("INSERT INTO user_follow_authors (user_id, author_id) VALUES (?, ?), (?, ?)",
       {readers[0], k.author, readers[1], k.author});
  return k;
}

// Keys the days by their date text, so that a test can name a day instead of its position. A date
// that is absent yields null when looked up, which makes the comparison fail without a crash.
std::map<std::string, json> ByDay(const json& daily) {
  std::map<std::string, json> out;
  for (const auto& d : daily) out[d["day"].get<std::string>()] = d;
  return out;
}

TEST_F(DashboardTest, FiguresPerDayAndTopBooksOfKnownRows) {
  const auto k = WriteKnownRows();
  auto week = Fresh().Get("/dashboard", Bearer(admin_));
  ASSERT_EQ(week.json["code"], 0) << week.body;
  const auto& data = week.json["data"];
  // Without a parameter the range is 7 days, today included, hence from six days ago up to today,
  // oldest first.
  EXPECT_EQ(data["days"], 7);
  EXPECT_EQ(data["zone"], "+00:00");
  EXPECT_EQ(data["to"], DaysAgo(0));
  EXPECT_EQ(data["from"], DaysAgo(6));
  ASSERT_EQ(data["daily"].size(), 7u);
  EXPECT_EQ(data["daily"][0]["day"], DaysAgo(6));
  auto days = ByDay(data["daily"]);
  EXPECT_EQ(days[DaysAgo(1)]["purchases"], 3);
  EXPECT_EQ(days[DaysAgo(1)]["pointsSpent"], 30);
  EXPECT_EQ(days[DaysAgo(1)]["readersReading"], 2);
  EXPECT_EQ(days[DaysAgo(2)]["signIns"], 3);
  EXPECT_EQ(days[DaysAgo(2)]["pointsBySignIn"], 15);
  EXPECT_EQ(days[DaysAgo(2)]["pointsByAds"], 7);
  // Days without purchases are present with 0.
  EXPECT_EQ(days[DaysAgo(2)]["purchases"], 0);
  EXPECT_EQ(days[DaysAgo(3)]["newReaders"], 3);
  ASSERT_EQ(data["topBooks7"].size(), 1u);
  EXPECT_EQ(data["topBooks7"][0]["bookId"], k.top);
  EXPECT_EQ(data["topBooks7"][0]["title"], "Dashboard Top");
  EXPECT_EQ(data["topBooks7"][0]["purchases"], 3);
  EXPECT_EQ(data["topBooks7"][0]["points"], 30);
  // The older book joins in the 30 days and comes second, with 1 purchase for 20 points against 3
  // for 30.
  ASSERT_EQ(data["topBooks30"].size(), 2u);
  EXPECT_EQ(data["topBooks30"][1]["bookId"], k.older);

  auto month = Fresh().Get("/dashboard?days=30", Bearer(admin_));
  ASSERT_EQ(month.json["data"]["daily"].size(), 30u);
  auto month_days = ByDay(month.json["data"]["daily"]);
  EXPECT_EQ(month_days[DaysAgo(20)]["purchases"], 1);
  EXPECT_EQ(month_days[DaysAgo(10)]["newReaders"], 1);
  EXPECT_EQ(Fresh().Get("/dashboard?days=90", Bearer(admin_)).json["data"]["daily"].size(), 90u);
  // 7, 30 and 90 days are answered; 8 is refused, not rounded to a range on offer.
  EXPECT_EQ(Fresh().Get("/dashboard?days=8", Bearer(admin_)).json["code"], 51);
}

TEST_F(DashboardTest, FiguresAreKeptForEveryProcessForAShortTime) {
  // The shared server keeps the figures (dashboard.cacheSeconds 60 by default): a purchase
  // after the first answer shows only once they expire; another process answers the same.
  auto first = Client().Get("/dashboard", Bearer(admin_));
  ASSERT_EQ(first.json["code"], 0) << first.body;
  // Written after the first answer, so any difference in the next one would mean the figures were
  // computed again.
  WriteKnownRows();
  auto again = Client().Get("/dashboard", Bearer(admin_));
  EXPECT_EQ(again.json["data"], first.json["data"]);
  // This server has its own memory, so the same answer means that the figures are kept outside the
  // process. It runs with the default caching time, like the shared one.
  auto other = StartApp(TestLimits());
  ASSERT_TRUE(other);
  auto elsewhere = test_support::HttpClient(other->port()).Get("/dashboard", Bearer(admin_));
  EXPECT_EQ(elsewhere.json["data"], first.json["data"]);
  other->Stop();
  // Without keeping, the new rows show at once.
  auto fresh = Fresh().Get("/dashboard", Bearer(admin_));
  // Proves that the rows are really there and that it was the keeping that hid them above.
  EXPECT_EQ(ByDay(fresh.json["data"]["daily"])[DaysAgo(1)]["purchases"], 3);
}

TEST_F(DashboardTest, AnAuthorReadsOwnFiguresAndAdministratorsAnyAuthors) {
  const auto k = WriteKnownRows();
  const auto other = AuthorAccount("dash-other@example.com");
  // The known rows' author signs in with the e-mail given to the account.
  Exec("UPDATE users SET password_hash = ? WHERE email = 'dash.writer@bo.example'",
       {password::Hash(kPassword).value_or("")});
  // The login comes after the hash is stored, since OldAccount creates the account without a
  // password.
  const auto token =
      Login("/author/login", {{"email", "dash.writer@bo.example"}, {"password", kPassword}});

  auto own = Client().Get("/dashboard/author?size=1", Bearer(token));
  ASSERT_EQ(own.json["code"], 0) << own.body;
  const auto& d = own.json["data"];
  EXPECT_EQ(d["authorId"], k.author);
  EXPECT_EQ(d["followers"], 2);
  EXPECT_EQ(d["books"], 2);
  // Both books together: 3 purchases at 10 and 1 at 20 make 4 purchases and 50 points.
  EXPECT_EQ(d["purchases"], 4);
  EXPECT_EQ(d["pointsEarned"], 50);
  EXPECT_EQ(d["shelved"], 2);
  // An author's default range is 30 days, not the 7 of the platform's figures.
  EXPECT_EQ(d["daily"].size(), 30u);
  EXPECT_EQ(ByDay(d["daily"])[DaysAgo(1)]["purchases"], 3);
  // The total counts both books although the page holds one.
  EXPECT_EQ(d["total"], 2);
  ASSERT_EQ(d["list"].size(), 1u);  // paged
  auto both = Client().Get("/dashboard/author?days=7", Bearer(token));
  std::map<std::int64_t, json> books;
  // Keyed by book id, so the checks do not depend on the order of the list.
  for (const auto& b : both.json["data"]["list"]) books[b["bookId"].get<std::int64_t>()] = b;
  EXPECT_EQ(books[k.top]["purchases"], 3);
  EXPECT_EQ(books[k.top]["pointsEarned"], 30);
  EXPECT_EQ(books[k.top]["shelved"], 2);
  // The purchase is 20 days old and still counts with days=7: the range limits the daily rows, not
  // the totals of a book.
  EXPECT_EQ(books[k.older]["purchases"], 1);
  EXPECT_EQ(books[k.older]["shelved"], 0);
  EXPECT_EQ(both.json["data"]["daily"].size(), 7u);

  // Another author's figures are refused to an author, answered to administrators.
  EXPECT_EQ(Client()
                .Get("/dashboard/author?authorId=" + std::to_string(k.author), Bearer(other.token))
                .json["code"],
            7);
  // An administrator names the author in the request; the author above was recognised by the token
  // alone.
  auto by_admin =
      Client().Get("/dashboard/author?authorId=" + std::to_string(k.author), Bearer(admin_));
  EXPECT_EQ(by_admin.json["data"]["purchases"], 4) << by_admin.body;
  EXPECT_EQ(Client().Get("/dashboard/author?authorId=987654321", Bearer(admin_)).json["code"],
            1003);
  EXPECT_EQ(Client().Get("/dashboard/author?days=5", Bearer(token)).json["code"], 51);
}

TEST_F(BackOfficeTest, AnAuthorCreatedWithAnEmailSignsInWithTheDefaultPassword) {
  // User id 0 asks for a new account, created together with the author row.
  auto created = Client().Post("/author",
                               {{"userId", 0},
                                {"penName", "Mail Writer"},
                                {"status", 1},
                                {"email", "mail.writer@bo.example"}},
                               Bearer(admin_));
  ASSERT_EQ(created.json["code"], 0) << created.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users WHERE email = 'mail.writer@bo.example'"), 1);
  // The request above held no password, so the login has to work with the default one.
  auto token = Client().Post("/author/login",
                             {{"email", "mail.writer@bo.example"}, {"password", kAuthorPassword}});
  ASSERT_EQ(token.json["code"], 0) << token.body;

  // The e-mail is unique among live accounts, checked as registration checks it.
  RegisterReader("mail.taken@bo.example");
  struct Case {
    json body;
    int code;
    // Null means that only the code is checked.
    const char* message;
  };
  const auto existing = RegisterReader("mail.existing@bo.example");
  // Counted after both registrations, so that any further account comes from a case below.
  const auto users = Scalar("SELECT COUNT(*) FROM users");
  for (const auto& c : {
           Case{{{"userId", 0}, {"penName", "Taken"}, {"email", "mail.taken@bo.example"}},
                1002,
                nullptr},
           Case{{{"userId", 0}, {"penName", "Bad"}, {"email", "not an address"}},
                4,
                "The e-mail address is not valid"},
           Case{{{"userId", 0}, {"penName", "Bad"}, {"email", "a@b"}}, 4, nullptr},
           Case{{{"userId", existing}, {"penName", "Other"}, {"email", "other@bo.example"}},
                4,
                "The account exists: an e-mail is only taken for a new account"},
       }) {
    auto res = Client().Post("/author", c.body, Bearer(admin_));
    // A taken address gives 1002, a malformed one 4, and so does a new address for an existing
    // account.
    EXPECT_EQ(res.json["code"], c.code) << c.body << ": " << res.body;
    if (c.message) {
      EXPECT_EQ(res.json["message"], c.message) << c.body;
    }
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM users"), users);
  // The pen names occur only in the refused cases, so a hit would mean that an author row was left
  // behind by a refusal.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM authors WHERE pen_name IN ('Taken', 'Bad', 'Other')"), 0);
  // The account's own e-mail may be named again.
  auto same = Client().Post(
      "/author", {{"userId", existing}, {"penName", "Same"}, {"email", "mail.existing@bo.example"}},
      Bearer(admin_));
  // The existing account is accepted when the address is its own, so the refusal above was about
  // the different address, not about naming one.
  EXPECT_EQ(same.json["code"], 0) << same.body;
}

}  // namespace
}  // namespace api_test
