// bench_book_list_direct: the database's own ceiling for the statements behind
// GET /book/app/list?page=1&size=20&isLatest=1 (the newest page of the catalogue with its
// authors and categories). Runs the same SQL through Connector/C prepared statements on
// `threads` connections for `seconds` and prints the rate of statement groups per second (one
// group = the statements of one request). With USER_ID (signed in), a group also checks the
// token's revocation key in Redis and reads the reader's ratings and shelf rows of the page.
//
// usage: bench_book_list_direct THREADS SECONDS [USER_ID]
//        (MariaDB from MYSQL_* env, Redis from REDIS_HOST/REDIS_PORT)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "direct.h"

namespace {

using bench::Distinct;
using bench::InStatements;
using bench::Statement;

// The statements the server sends, in its own text.
constexpr const char* kCountSql = "SELECT COUNT(1) FROM `books` WHERE `deleted_at` IS NULL";
constexpr const char* kPageSql =
    "SELECT `id`, `cover_url`, `rating`, `title`, `description`, `author_id`, `is_featured`, "
    "`language`, `category_id`, `status`, `words_count`, `chapters_count`, `read_count`, "
    "`current_readers`, `tags`, `is_recommended`, `is_hot`, `created_at`, `updated_at` FROM "
    "`books` WHERE `deleted_at` IS NULL ORDER BY `created_at` DESC LIMIT ?";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS [USER_ID]\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const long long user_id = argc == 4 ? std::atoll(argv[3]) : 0;
  return bench::RunGroups(
      threads, seconds, bench::Target{}, [&](MYSQL* conn, bench::Redis& redis, int, auto&& repeat) {
        Statement count(conn, kCountSql);
        Statement page(conn, kPageSql);
        InStatements authors(conn,
                             "SELECT `id`, `pen_name`, `bio`, `status`, `user_id` FROM `authors` "
                             "WHERE `deleted_at` IS NULL AND (`id` IN (",
                             "))");
        InStatements categories(conn,
                                "SELECT `id`, `name`, `channel` FROM `categories` WHERE "
                                "`deleted_at` IS NULL AND (`id` IN (",
                                "))");
        InStatements ratings(conn,
                             "SELECT `book_id`, `score` FROM `book_ratings` WHERE `user_id` = ? "
                             "AND `book_id` IN (",
                             ")");
        InStatements shelves(
            conn, "SELECT `book_id` FROM `bookshelves` WHERE `user_id` = ? AND `book_id` IN (",
            ")");
        const std::string revoked = "blacklist:bench-token-jti";
        repeat([&] {
          // The page, then one statement per relation with the page's distinct keys, then
          // (signed in) the reader's ratings and shelf rows of the page's books.
          std::vector<std::vector<long long>> keys(3);
          bool ok = (user_id == 0 || redis.Exists(revoked)) && count.Run({}) &&
                    page.Run({20}, {0, 5, 8}, &keys);
          const auto author_ids = Distinct(keys[1]);
          const auto category_ids = Distinct(keys[2]);
          ok = ok && (author_ids.empty() || authors.For(author_ids.size()).Run(author_ids)) &&
               (category_ids.empty() || categories.For(category_ids.size()).Run(category_ids));
          if (ok && user_id != 0 && !keys[0].empty()) {
            std::vector<long long> params{user_id};
            params.insert(params.end(), keys[0].begin(), keys[0].end());
            ok = ratings.For(keys[0].size()).Run(params) && shelves.For(keys[0].size()).Run(params);
          }
          return ok;
        });
      });
}
