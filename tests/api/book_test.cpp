// Book administration: create and edit (live titles unique, also under concurrency), deletion
// with its cascade, the list with its sort text, the promotion flags, and which books an
// author may touch.
#include <gtest/gtest.h>

#include <vector>

#include "tests/api/catalogue_fixtures.h"
#include "tests/support/race.h"

namespace api_test {
namespace {

// Two authors and an administrator act on an emptied catalogue. Requests go through HTTP, while
// results are often read straight from the database, because the answers do not show soft-deleted
// rows or every stored column.
class BookTest : public ::testing::Test {
 protected:
  // Clearing comes first, so the authors and categories a test refers to are made after it.
  // Category 1 is the one in Body, 9 is the target of the edit test and 2 that of the permission
  // test.
  void SetUp() override {
    ClearCatalogue();
    EnsureCategories({1, 2, 9});
    owner_ = AuthorAccount("book-owner@example.com");
    other_ = AuthorAccount("book-other@example.com");
  }
  // The smallest body a create accepts. Tests add further fields themselves, so whatever they do
  // not add is absent from the request, which matters for edits.
  nlohmann::json Body(const std::string& title, std::int64_t author_id) const {
    return {{"authorId", author_id}, {"categoryId", 1}, {"title", title}};
  }
  // Posts as administrator, who may name any author as the owner; tests of an author's own create
  // call the client directly.
  test_support::HttpResponse Add(const nlohmann::json& body) const {
    return Client().Post("/book", body, Bearer(admin_));
  }
  // Counts live rows only, as a soft-deleted book keeps its title in the table.
  std::int64_t LiveByTitle(const std::string& title) const {
    return Scalar("SELECT COUNT(*) FROM books WHERE title = ? AND deleted_at IS NULL", {title});
  }
  std::string admin_ = AdminToken();
  SignedInAuthor owner_;
  SignedInAuthor other_;
};

TEST_F(BookTest, CreateRefusesALiveTitleAndDropsFeaturedAndLanguage) {
  ASSERT_EQ(Add(Body("Taken", other_.author_id)).json["code"], 0);
  // A different author asks for the title, which shows that it is unique across the catalogue and
  // not per author.
  auto again = Add(Body("Taken", owner_.author_id));
  EXPECT_EQ(again.json["code"], 4);
  EXPECT_EQ(again.json["message"], "Book already exists");

  // Marking the row as deleted frees the title, so the next create with it succeeds.
  Exec("UPDATE books SET deleted_at = UTC_TIMESTAMP() WHERE title = 'Taken'");
  auto body = Body("Taken", owner_.author_id);
  body["isFeatured"] = 1;
  body["language"] = "fr";
  // 3 is kept as given, not reduced to 0 or 1.
  body["isRecommended"] = 3;
  body["tags"] = "t1";
  ASSERT_EQ(Add(body).json["code"], 0);
  auto row = State().database->Execute(
      "SELECT is_featured, language, is_recommended, tags, author_id FROM books "
      "WHERE title = 'Taken' AND deleted_at IS NULL");
  // Checks both that the query worked and that there is exactly one live row before rows[0] is
  // read.
  ASSERT_TRUE(row && row->rows.size() == 1);
  // 1 and "fr" were sent, yet the row holds 0 and an empty text: create ignores these two fields.
  EXPECT_EQ(row->rows[0].Int("is_featured"), 0);
  EXPECT_EQ(row->rows[0].Text("language"), "");
  EXPECT_EQ(row->rows[0].Int("is_recommended"), 3);
  EXPECT_EQ(row->rows[0].Text("tags"), "t1");
  EXPECT_EQ(row->rows[0].Int("author_id"), owner_.author_id);
}

TEST_F(BookTest, EditWritesTheEightColumnsAndKeepsFlagsLanguageAndRating) {
  const auto id = MakeBook(owner_.author_id, "Before");
  MakeBook(other_.author_id, "Someone's");
  // Every column gets a value other than its default, so that one overwritten and one left alone
  // can be told apart afterwards.
  Exec(
      "UPDATE books SET status = 5, tags = 'x', cover_url = 'c', is_featured = 1, is_hot = 1, "
      "language = 'zh', rating = 7.5 WHERE id = ?",
      {id});
  // Takes the body by value, so adding the id does not change the caller's copy.
  auto edit = [&](nlohmann::json body) {
    body["id"] = id;
    return Client().Put("/book", body, Bearer(admin_));
  };
  auto body = Body("After", other_.author_id);
  body["categoryId"] = 9;
  // Both differ from the stored 1 and "zh"; if the edit took them over, the checks below would see
  // 0 and "en".
  body["isFeatured"] = 0;
  body["language"] = "en";
  ASSERT_EQ(edit(body).json["code"], 0);
  auto row = State().database->Execute("SELECT * FROM books WHERE id = ?", {id});
  ASSERT_TRUE(row && row->rows.size() == 1);
  const auto& r = row->rows[0];
  EXPECT_EQ(r.Text("title"), "After");
  EXPECT_EQ(r.Int("author_id"), other_.author_id);
  EXPECT_EQ(r.Int("category_id"), 9);
  EXPECT_EQ(r.Int("status"), 0);  // absent: 0
  // Like the status, tags and cover are absent from the request and end up empty: an edit replaces
  // these columns instead of merging, so a client has to send all of them.
  EXPECT_EQ(r.Text("tags"), "");
  EXPECT_EQ(r.Text("cover_url"), "");
  EXPECT_EQ(r.Int("is_featured"), 1);
  EXPECT_EQ(r.Int("is_hot"), 1);
  EXPECT_EQ(r.Text("language"), "zh");
  EXPECT_DOUBLE_EQ(r.Float("rating"), 7.5);

  // The uniqueness check must leave out the book being edited, or no book could be saved under an
  // unchanged title.
  EXPECT_EQ(edit(Body("After", owner_.author_id)).json["code"], 0);  // its own title
  auto taken = edit(Body("Someone's", owner_.author_id));
  EXPECT_EQ(taken.json["code"], 4) << taken.body;
}

// The promotion flags are the administrators' (`/book/set-*`): an author's create writes 0 for
// them whatever the request says, and an author's edit keeps the stored values; an
// administrator's create and edit write `isRecommended` as sent.
TEST_F(BookTest, AuthorsCannotSetPromotionFlags) {
  // Reads the three flags of the live book with this title, in the order recommended, featured,
  // hot.
  auto flags = [](const std::string& title) {
    auto row = State().database->Execute(
        "SELECT is_recommended, is_featured, is_hot FROM books WHERE title = ? AND "
        "deleted_at IS NULL",
        {title});
    EXPECT_TRUE(row && row->rows.size() == 1) << title;
    // An ASSERT cannot be used in a lambda that returns a value, so the EXPECT is followed by a
    // return. The empty vector differs from any three flags, so the caller's comparison fails too.
    if (!row || row->rows.size() != 1) return std::vector<std::int64_t>{};
    const auto& r = row->rows[0];
    return std::vector<std::int64_t>{r.Int("is_recommended"), r.Int("is_featured"),
                                     r.Int("is_hot")};
  };
  auto body = Body("Self-promoted", owner_.author_id);
  body["isRecommended"] = 1;
  body["isFeatured"] = 1;
  body["isHot"] = 1;
  ASSERT_EQ(Client().Post("/book", body, Bearer(owner_.token)).json["code"], 0);
  EXPECT_EQ(flags("Self-promoted"), (std::vector<std::int64_t>{0, 0, 0}));

  // An administrator recommends it, then clears it again; the author's edits keep each choice.
  const auto id = Scalar("SELECT id FROM books WHERE title = 'Self-promoted'");
  // From here on the body addresses the stored book and serves all later edits, still carrying
  // isFeatured 1 and isHot 1.
  body["id"] = id;
  // Round one: the administrator sets 1, the author sends 0, and 1 stays. Round two: the
  // administrator sets 0, the author sends 1, and 0 stays.
  for (int recommended : {1, 0}) {
    SCOPED_TRACE(recommended);
    ASSERT_EQ(Client()
                  .Post("/book/set-recommended", {{"id", id}, {"isRecommended", recommended}},
                        Bearer(admin_))
                  .json["code"],
              0);
    // Always the opposite of the stored value, so an edit that wrote it would be noticed.
    body["isRecommended"] = 1 - recommended;
    auto edited = Client().Put("/book", body, Bearer(owner_.token));
    ASSERT_EQ(edited.json["code"], 0) << edited.body;
    EXPECT_EQ(flags("Self-promoted"), (std::vector<std::int64_t>{recommended, 0, 0}));
  }
  // Not in the guests' recommended list after the administrator cleared it.
  auto shown = Client().Get("/book/app/list?isRecommended=true");
  for (const auto& book : shown.json["data"]["list"]) EXPECT_NE(book["id"], id);

  // Administrators are unchanged: create and edit write the flag as sent.
  auto admin_body = Body("Recommended by the office", owner_.author_id);
  admin_body["isRecommended"] = 1;
  ASSERT_EQ(Add(admin_body).json["code"], 0);
  EXPECT_EQ(flags("Recommended by the office"), (std::vector<std::int64_t>{1, 0, 0}));
  body["isRecommended"] = 1;
  ASSERT_EQ(Client().Put("/book", body, Bearer(admin_)).json["code"], 0);
  // The body still asks for featured and hot, but both stay 0: of the three flags, an
  // administrator's edit writes only isRecommended.
  EXPECT_EQ(flags("Self-promoted"), (std::vector<std::int64_t>{1, 0, 0}));
}

TEST_F(BookTest, DeletedOrUnknownBooksAnswerNotFound) {
  const auto id = MakeBook(owner_.author_id, "Short-lived");
  ASSERT_EQ(Client().Json("DELETE", "/book", {{"id", id}}, Bearer(admin_)).json["code"], 0);
  // The first id belongs to a soft-deleted row, the second to none; callers must not be able to
  // tell them apart.
  for (std::int64_t target : {id, std::int64_t{99999999}}) {
    auto body = Body("Whatever", owner_.author_id);
    body["id"] = target;
    auto put = Client().Put("/book", body, Bearer(admin_));
    EXPECT_EQ(put.json["code"], 1003) << put.body;
    EXPECT_EQ(put.json["message"], "Book not found");
    // Deleting a second time answers 1003 as well, not a quiet success.
    EXPECT_EQ(Client().Json("DELETE", "/book", {{"id", target}}, Bearer(admin_)).json["code"],
              1003);
    auto hot = Client().Post("/book/set-hot", {{"id", target}, {"isHot", 1}}, Bearer(admin_));
    EXPECT_EQ(hot.json["code"], 1003);
  }
}

TEST_F(BookTest, DeleteRemovesWhatReadersAttachedToThatBookOnly) {
  // One reader is attached to both books, so a cascade that deleted by reader instead of by book
  // would empty the kept book too.
  const auto reader = RegisterReader("book-cascade@example.com");
  const auto gone = MakeBook(owner_.author_id, "Gone");
  const auto kept = MakeBook(owner_.author_id, "Kept");
  AttachReaderRows(gone, reader);
  AttachReaderRows(kept, reader);
  auto res = Client().Json("DELETE", "/book", {{"id", gone}}, Bearer(admin_));
  ASSERT_EQ(res.json["code"], 0) << res.body;
  // ReaderRowsOf answers six counts; all must be 0 for the deleted book and 1 for the other.
  EXPECT_EQ(ReaderRowsOf(gone), std::vector<std::int64_t>(6, 0));
  EXPECT_EQ(ReaderRowsOf(kept), std::vector<std::int64_t>(6, 1));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM chapters WHERE book_id = ?", {gone}), 1);  // soft
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE id = ? AND deleted_at IS NOT NULL", {gone}),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE id = ? AND deleted_at IS NULL", {kept}), 1);
  // The recommendation row is not among those removed with the book.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM book_recommendations WHERE book_id = ?", {gone}), 1);
}

TEST_F(BookTest, ListFiltersSortsOnlyByAcceptedTextsAndRelatesAuthorAndCategory) {
  // Created in the order Bravo, Alpha, Charlie, which is neither ascending nor descending by
  // title, so a sorted answer cannot come about by chance.
  MakeBook(owner_.author_id, "Bravo");
  MakeBook(other_.author_id, "Alpha");
  MakeBook(owner_.author_id + 5000, "Charlie", 424242);  // no such author or category
  auto list = [&](const std::string& query) {
    return Client().Get("/book" + query, Bearer(admin_));
  };
  auto titles = [](const test_support::HttpResponse& res) {
    std::vector<std::string> out;
    for (const auto& b : res.json["data"]["list"]) out.push_back(b["title"]);
    return out;
  };

  // Author 0 counts as no filter, so all three books are returned.
  auto all = list("?authorId=0");
  ASSERT_EQ(all.json["data"]["total"], 3) << all.body;
  // The body is parsed again as ordered_json because nlohmann::json sorts its keys, which would
  // hide the order in which the server wrote them.
  const auto first = nlohmann::ordered_json::parse(all.body)["data"]["list"][0];
  EXPECT_EQ(KeysInOrder(first),
            (std::vector<std::string>{"id",         "authorId",      "author",
                                      "categoryId", "category",      "title",
                                      "coverUrl",   "description",   "status",
                                      "wordsCount", "chaptersCount", "latestChapterId",
                                      "rating",     "readCount",     "currentReaders",
                                      "tags",       "isRecommended", "isFeatured",
                                      "isHot",      "language"}));
  for (const auto& b : all.json["data"]["list"]) {
    EXPECT_EQ(b["latestChapterId"], 0);
    if (b["title"] == "Charlie") {
      // A missing author or category comes as an object with id 0, so clients can read its fields
      // without a null check.
      EXPECT_EQ(b["author"]["id"], 0);
      EXPECT_EQ(b["category"]["id"], 0);
    } else {
      EXPECT_EQ(b["author"]["id"], b["authorId"]);
    }
  }
  // Only Bravo: Charlie carries an author id 5000 higher.
  EXPECT_EQ(list("?authorId=" + std::to_string(owner_.author_id)).json["data"]["total"], 1);
  // The title filter matches inside the text: "ar" occurs in Charlie, but not in Bravo or Alpha.
  EXPECT_EQ(list("?title=ar").json["data"]["total"], 1);

  struct Case {
    std::string sort;
    std::vector<std::string> titles;
  };
  // The direction may be absent (ascending) or in any case, and columns are joined by a bare
  // comma. By author_id descending Charlie leads with the id 5000 higher, then other_, created
  // second, comes before owner_. In the last case the three statuses are equal, so the title
  // decides.
  const std::vector<Case> accepted = {
      {"title desc", {"Charlie", "Bravo", "Alpha"}},
      {"title", {"Alpha", "Bravo", "Charlie"}},
      {"title aSc", {"Alpha", "Bravo", "Charlie"}},
      {"author_id DESC,title asc", {"Charlie", "Alpha", "Bravo"}},
      {"status,title desc", {"Charlie", "Bravo", "Alpha"}},
  };
  // The answer without a sort text is the reference: a refused text has to give exactly this
  // order.
  const auto unordered = titles(list(""));
  for (const auto& c : accepted) {
    auto res = list("?sort=" + test_support::UrlEncode(c.sort));
    ASSERT_EQ(res.json["code"], 0) << c.sort << ": " << res.body;
    EXPECT_EQ(titles(res), c.titles) << c.sort;
  }
  // Texts of any other form count as absent: no error, no order, nothing reaches SQL.
  for (const std::string sort :
       {"TITLE asc", "title  desc", "title desc ", " title", "title,", ",title", "title down",
        "nope desc", "title_live desc", "title desc;DROP TABLE books", "RAND()",
        "title desc, id asc", "`title` desc", "title DESC,", "1", "books.title", "title\tdesc"}) {
    auto res = list("?sort=" + test_support::UrlEncode(sort));
    EXPECT_EQ(res.json["code"], 0) << sort << ": " << res.body;
    // The same order as without a sort shows that no part of the text is used, not even a valid
    // first column as in "title,".
    EXPECT_EQ(titles(res), unordered) << sort;
  }
  // The three books are still there after the text that tried to drop the table.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books"), 3);
}

TEST_F(BookTest, FlagsStoreTheIntegerGiven) {
  const auto id = MakeBook(owner_.author_id, "Flagged");
  struct Case {
    std::string path, key, column;
  };
  for (const auto& c :
       std::vector<Case>{{"/book/set-featured", "isFeatured", "is_featured"},
                         {"/book/set-recommended", "isRecommended", "is_recommended"},
                         {"/book/set-hot", "isHot", "is_hot"}}) {
    // 2 rather than 1, so that a conversion to true or false on the way would show.
    auto res = Client().Post(c.path, {{"id", id}, {c.key, 2}}, Bearer(admin_));
    ASSERT_EQ(res.json["code"], 0) << c.path << ": " << res.body;
    // A column name cannot be bound as a parameter, so it is joined into the text; it comes from
    // the fixed list above.
    EXPECT_EQ(Scalar("SELECT " + c.column + " FROM books WHERE id = ?", {id}), 2) << c.path;
    // A missing flag is a bad request and is not read as 0, which would clear the flag unasked.
    EXPECT_EQ(Client().Post(c.path, {{"id", id}}, Bearer(admin_)).json["code"], 51);
  }
}

TEST_F(BookTest, ConcurrentCreatesOfOneTitleLeaveOneLiveBook) {
  // Twenty creates start together. One may succeed; the others have to get 4, the code for a title
  // that exists. A check followed by a separate insert would let several through.
  test_support::ExpectOneWinner(
      test_support::RunAtOnce(20, [&](int) { return Add(Body("Race", owner_.author_id)); }), 4);
  // Counted in the database as well, since the answers alone would not reveal a second row.
  EXPECT_EQ(LiveByTitle("Race"), 1);
}

TEST_F(BookTest, ConcurrentRenamesToOneTitleLeaveOneLiveBook) {
  std::vector<std::int64_t> ids;
  // Twenty books with different titles, so the only conflict is the one the renames cause.
  for (int i = 0; i < 20; ++i)
    ids.push_back(MakeBook(owner_.author_id, "Book " + std::to_string(i)));
  // Each call builds its own body and only reads ids, so the threads share nothing that changes.
  const auto rename = [&](int i) {
    auto body = Body("Renamed", owner_.author_id);
    body["id"] = ids[i];
    return Client().Put("/book", body, Bearer(admin_));
  };
  test_support::ExpectOneWinner(test_support::RunAtOnce(20, rename), 4);
  EXPECT_EQ(LiveByTitle("Renamed"), 1);
}

// Which books a caller may touch: an author only their own (by their author row, whatever the
// request names), an administrator every book. Every refusal is code 7 and writes nothing.
TEST_F(BookTest, AuthorsActOnTheirOwnBooksOnly) {
  // Relative to the author owner_; kMissing stands for an id without a row.
  enum class Whose { kOwn, kOther, kMissing };
  struct Case {
    std::string name;
    bool admin;
    std::string method, path;
    Whose book;       // the book addressed (Create: none)
    Whose author_id;  // the owner the request names (Create and Update)
    int code;
  };
  const std::vector<Case> cases = {
      {"author creates own", false, "POST", "/book", Whose::kOwn, Whose::kOwn, 0},
      {"author creates for other", false, "POST", "/book", Whose::kOwn, Whose::kOther, 7},
      {"author edits own", false, "PUT", "/book", Whose::kOwn, Whose::kOwn, 0},
      {"author edits other's", false, "PUT", "/book", Whose::kOther, Whose::kOther, 7},
      {"author edits other's naming self", false, "PUT", "/book", Whose::kOther, Whose::kOwn, 7},
      {"author hands own to other", false, "PUT", "/book", Whose::kOwn, Whose::kOther, 7},
      {"author edits missing", false, "PUT", "/book", Whose::kMissing, Whose::kOwn, 7},
      {"author deletes other's", false, "DELETE", "/book", Whose::kOther, Whose::kOwn, 7},
      {"author deletes missing", false, "DELETE", "/book", Whose::kMissing, Whose::kOwn, 7},
      {"author deletes own", false, "DELETE", "/book", Whose::kOwn, Whose::kOwn, 0},
      {"author sets hot", false, "POST", "/book/set-hot", Whose::kOwn, Whose::kOwn, 7},
      {"admin creates for any", true, "POST", "/book", Whose::kOther, Whose::kOther, 0},
      {"admin edits any", true, "PUT", "/book", Whose::kOther, Whose::kOwn, 0},
      {"admin edits missing", true, "PUT", "/book", Whose::kMissing, Whose::kOwn, 1003},
      {"admin sets hot on any", true, "POST", "/book/set-hot", Whose::kOther, Whose::kOwn, 0},
      {"admin deletes any", true, "DELETE", "/book", Whose::kOther, Whose::kOwn, 0},
  };
  // The counter keeps titles apart, because the books of earlier cases stay live and a repeated
  // title would be refused with 4.
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh book for either author, so one that deletes or edits a book does not
    // affect the next.
    const auto own = MakeBook(owner_.author_id, "Own " + std::to_string(n));
    const auto others = MakeBook(other_.author_id, "Other " + std::to_string(n));
    ++n;
    // Serves both books and author ids: kOwn gives the first, kOther the second, and anything else
    // an id that does not exist.
    auto pick = [&](Whose w, std::int64_t mine, std::int64_t theirs) {
      return w == Whose::kOwn ? mine : w == Whose::kOther ? theirs : std::int64_t{99999999};
    };
    const auto book = pick(c.book, own, others);
    // One body for every method. Title, category 2 and isHot 1 all differ from what a new book
    // has, so any of them found in the table betrays a write.
    nlohmann::json body = {{"id", book},
                           {"authorId", pick(c.author_id, owner_.author_id, other_.author_id)},
                           {"categoryId", 2},
                           {"title", "Written " + std::to_string(n)},
                           {"isHot", 1}};
    if (c.path == "/book" && c.method == "POST") body.erase("id");
    // Counted after the two books are made, so only the request itself can change the number.
    const auto before = Scalar("SELECT COUNT(*) FROM books WHERE deleted_at IS NULL");
    auto res = Client().Json(c.method, c.path, body, Bearer(c.admin ? admin_ : owner_.token));
    EXPECT_EQ(res.json["code"], c.code) << c.name << ": " << res.body;
    if (c.code == 7) {
      EXPECT_EQ(res.json["message"], "No permission to perform this operation") << c.name;
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE deleted_at IS NULL"), before) << c.name;
      // Looks at the whole table and not just the addressed book, so a write to a wrong row is
      // found too. This needs the clean-up at the end of the loop, without which the permitted
      // cases would leave such values behind.
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM books WHERE title LIKE 'Written%' OR is_hot <> 0 "
                       "OR category_id <> 1"),
                0)
          << c.name;
    }
    // Removes books that a permitted create or edit renamed to "Written", for good and not softly,
    // so that the next refused case finds none.
    Exec("DELETE FROM books WHERE title LIKE 'Written%'");
    // Resets a book that kept its title but was marked hot, as in "admin sets hot on any".
    Exec("UPDATE books SET is_hot = 0, category_id = 1");
  }
}

}  // namespace
}  // namespace api_test
