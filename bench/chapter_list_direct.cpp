// bench_chapter_list_direct: the database's own ceiling for the statements behind
// GET /chapter/app/list?bookId=BOOK_ID&page=1&size=20&isDesc=true (a page of one book's chapters,
// highest `sort` first). Runs the same SQL through Connector/C prepared statements on `threads`
// connections for `seconds` and prints the rate of statement groups per second (one group = the
// statements of one request). With USER_ID (signed in), a group also checks the token's
// revocation key in Redis and reads the reader's read records and purchases of the page's
// chapters.
//
// usage: bench_chapter_list_direct THREADS SECONDS BOOK_ID [USER_ID]
//        (MariaDB from MYSQL_* env, Redis from REDIS_HOST/REDIS_PORT)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "direct.h"

namespace {

using bench::InStatements;
using bench::Statement;

// The statements the server sends, in its own text.
constexpr const char* kCountSql =
    "SELECT COUNT(1) FROM `chapters` WHERE `deleted_at` IS NULL AND (`book_id` = ?)";
constexpr const char* kPageSql =
    "SELECT `id`, `title`, `word_count`, `sort`, `is_locked`, `required_score`, `updated_at` "
    "FROM `chapters` WHERE `deleted_at` IS NULL AND (`book_id` = ?) ORDER BY `sort` DESC "
    "LIMIT ?, ?";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS BOOK_ID [USER_ID]\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const long long book_id = std::atoll(argv[3]);
  const long long user_id = argc == 5 ? std::atoll(argv[4]) : 0;
  return bench::RunGroups(
      threads, seconds, bench::Target{}, [&](MYSQL* conn, bench::Redis& redis, int, auto&& repeat) {
        Statement count(conn, kCountSql);
        Statement page(conn, kPageSql);
        InStatements reads(conn,
                           "SELECT `chapter_id`, `read_at` FROM `user_read_records` WHERE "
                           "`user_id` = ? AND `chapter_id` IN (",
                           ")");
        InStatements purchases(conn,
                               "SELECT `chapter_id` FROM `user_chapter_purchases` WHERE "
                               "`user_id` = ? AND `chapter_id` IN (",
                               ")");
        const std::string revoked = "blacklist:bench-token-jti";
        repeat([&] {
          // The count and the page, then (signed in, the page not empty) the reader's read
          // records and purchases of the page's chapters.
          std::vector<std::vector<long long>> keys(1);
          bool ok = (user_id == 0 || redis.Exists(revoked)) && count.Run({book_id}) &&
                    page.Run({book_id, 0, 20}, {0}, &keys);
          if (ok && user_id != 0 && !keys[0].empty()) {
            std::vector<long long> params{user_id};
            params.insert(params.end(), keys[0].begin(), keys[0].end());
            ok = reads.For(keys[0].size()).Run(params) && purchases.For(keys[0].size()).Run(params);
          }
          return ok;
        });
      });
}
