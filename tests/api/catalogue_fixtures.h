// Fixtures of the catalogue back office: authors who can sign in, books and what readers
// attach to them, written directly into the test database.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {

// Empties every table the catalogue back office writes (accounts are kept).
inline void ClearCatalogue() {
  for (const char* table : {"user_follow_authors", "user_chapter_purchases", "book_ratings",
                            "bookshelves", "user_read_history", "user_read_records", "chapters",
                            "book_recommendations", "books", "authors"}) {
    Exec(std::string("DELETE FROM ") + table);
  }
}

// The live author id of an account, or 0.
inline std::int64_t AuthorIdOf(std::int64_t user_id) {
  auto rows = State().database->Execute(
      "SELECT id FROM authors WHERE user_id = ? AND deleted_at IS NULL", {user_id});
  return rows && !rows->rows.empty() ? rows->rows[0].Int("id") : 0;
}

struct SignedInAuthor {
  std::int64_t user_id = 0;
  std::int64_t author_id = 0;
  std::string token;
};

// A reader with an active author row, signed in on the author route.
inline SignedInAuthor AuthorAccount(const std::string& email) {
  SignedInAuthor a;
  a.user_id = RegisterReader(email);
  if (AuthorIdOf(a.user_id) == 0) MakeAuthor(a.user_id, 1);
  a.author_id = AuthorIdOf(a.user_id);
  a.token = Login("/author/login", {{"email", email}, {"password", kPassword}});
  return a;
}

// Live categories with these ids (written behind the services when missing): books must name
// a live category.
inline void EnsureCategories(std::initializer_list<std::int64_t> ids) {
  for (std::int64_t id : ids) {
    Exec(
        "INSERT IGNORE INTO categories (id, name, channel, created_at, updated_at) "
        "VALUES (?, ?, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
        {id, "fixture category " + std::to_string(id)});
  }
}

// A live book row; answers its id.
inline std::int64_t MakeBook(std::int64_t author_id, const std::string& title,
                             std::int64_t category_id = 1) {
  auto done = State().database->Execute(
      "INSERT INTO books (author_id, category_id, title, created_at, updated_at) "
      "VALUES (?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {author_id, category_id, title});
  CatalogueWritten();
  EXPECT_TRUE(done.has_value()) << title;
  return done ? done->insert_id : 0;
}

// A chapter of the book read, shelved, rated and bought by reader `user_id` (one row in each
// table readers attach to a book), and a recommendation of the book.
inline void AttachReaderRows(std::int64_t book_id, std::int64_t user_id) {
  auto chapter = State().database->Execute(
      "INSERT INTO chapters (book_id, title, content, created_at, updated_at) "
      "VALUES (?, 'c', 'text', UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {book_id});
  CatalogueWritten();
  ASSERT_TRUE(chapter.has_value());
  const std::int64_t chapter_id = chapter->insert_id;
  Exec("INSERT INTO user_read_records (user_id, book_id, chapter_id, progress) VALUES (?, ?, ?, 5)",
       {user_id, book_id, chapter_id});
  Exec("INSERT INTO user_read_history (user_id, book_id, chapter_id) VALUES (?, ?, ?)",
       {user_id, book_id, chapter_id});
  Exec("INSERT INTO bookshelves (user_id, book_id) VALUES (?, ?)", {user_id, book_id});
  Exec("INSERT INTO book_ratings (user_id, book_id, score) VALUES (?, ?, 8)", {user_id, book_id});
  Exec(
      "INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used) "
      "VALUES (?, ?, ?, 10)",
      {user_id, book_id, chapter_id});
  Exec(
      "INSERT IGNORE INTO book_recommendations (book_id, type, created_at, updated_at) "
      "VALUES (?, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {book_id});
  CountersWritten();
}

// How many rows of each attached table still point to the book (chapters: live ones only).
inline std::vector<std::int64_t> ReaderRowsOf(std::int64_t book_id) {
  std::vector<std::int64_t> counts;
  for (const char* sql : {"SELECT COUNT(*) FROM chapters WHERE book_id = ? AND deleted_at IS NULL",
                          "SELECT COUNT(*) FROM user_read_records WHERE book_id = ?",
                          "SELECT COUNT(*) FROM user_read_history WHERE book_id = ?",
                          "SELECT COUNT(*) FROM bookshelves WHERE book_id = ?",
                          "SELECT COUNT(*) FROM book_ratings WHERE book_id = ?",
                          "SELECT COUNT(*) FROM user_chapter_purchases WHERE book_id = ?"}) {
    counts.push_back(Scalar(sql, {book_id}));
  }
  return counts;
}

// The keys of a JSON object in the order they were sent.
inline std::vector<std::string> KeysInOrder(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace api_test
