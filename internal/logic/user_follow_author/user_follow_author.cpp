// Follows: one row per reader and author, mirrored by the author's follower count and the
// reader's attention count, which move by relative updates in the same unit of work as the row.
#include "internal/logic/user_follow_author/user_follow_author.h"

#include <ctime>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/user_follow_authors.h"
#include "internal/dao/users.h"
#include "internal/logic/reader/reader.h"
#include "internal/model/do/user_follow_authors.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// A follow row as stored.
struct FollowRow {
  // An aggregate with defaults, so a row can be built empty and then filled through the member
  // pointers listed in Columns().
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  std::int64_t AuthorId = 0;
  // Empty when the column is NULL; List then reports the time as 0.
  std::optional<std::string> FollowedAt;
  // Ties each selected column to the member that receives it; CountAndPage<FollowRow> in List
  // reads rows by this mapping, so a new field needs an entry here too.
  static auto Columns() {
    return std::tuple{
        fw::db::Col(model::UserFollowAuthorsColumns::Id, &FollowRow::Id),
        fw::db::Col(model::UserFollowAuthorsColumns::UserId, &FollowRow::UserId),
        fw::db::Col(model::UserFollowAuthorsColumns::AuthorId, &FollowRow::AuthorId),
        fw::db::Col(model::UserFollowAuthorsColumns::FollowedAt, &FollowRow::FollowedAt)};
  }
};

// "YYYY-MM-DD HH:MM:SS" (UTC) as seconds since the epoch; 0 for none.
std::int64_t EpochSeconds(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  // Zeroed first, because strptime sets only the fields its format names.
  std::tm tm{};
  // Text that does not match the format also gives 0, so a caller cannot tell it from a missing
  // time.
  if (::strptime(text->c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return 0;
  // timegm reads the fields as UTC, where mktime would apply the server's own zone: "1970-01-02
  // 00:00:00" gives 86400 on every host.
  return static_cast<std::int64_t>(::timegm(&tm));
}

// Moves both counters by `step` (+1 or −1): the author's only when the author is live.
fw::Status MoveCounters(const fw::Ctx& tx, std::int64_t user, std::int64_t author, int step) {
  const auto& a = dao::Authors.Columns();
  auto authors = dao::Authors.Ctx(tx).WherePri(author);
  // Only the sign of `step` is used; the amount is fixed at 1. The update is relative, so
  // concurrent follows of one author do not overwrite each other's count.
  auto moved =
      step > 0 ? authors.Increment(a.FollowerCount, 1) : authors.Decrement(a.FollowerCount, 1);
  // Only a failed statement stops the unit. The result's value is not examined, so an author who
  // is not live leaves the follow itself valid.
  if (!moved) {
    return fw::Fail(ecode::Fail.Sub("author_follow_count_update_failed"));
  }
  const auto& u = dao::Users.Columns();
  auto users = dao::Users.Ctx(tx).WherePri(user);
  auto counted =
      step > 0 ? users.Increment(u.AttentionCount, 1) : users.Decrement(u.AttentionCount, 1);
  // Failing here fails the caller's unit, which also takes back the author's count and the follow
  // row.
  if (!counted) {
    return fw::Fail(ecode::Fail.Sub("user_attention_count_update_failed"));
  }
  return fw::Ok();
}

}  // namespace

// Checks the reader, refuses a pair that is already followed, inserts the row and then moves the
// counters, all but the first check in one transaction.
fw::Result<model::UserFollowAuthorCRUDOut> sUserFollowAuthor::Create(
    const fw::Ctx& ctx, const model::UserFollowAuthorAddIn& in) const {
  FW_TRY(reader::RequireSignedIn(in.UserId));
  const auto& f = dao::UserFollowAuthors.Columns();
  auto done = dao::UserFollowAuthors.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, in.UserId, ecode::Fail.Sub("user_follow_author_query_failed")));
    // Answers the ordinary repeat without attempting an insert. It cannot exclude a concurrent
    // one, which the duplicate-key branch below handles.
    auto found = dao::UserFollowAuthors.Ctx(tx)
                     .Where(f.UserId, in.UserId)
                     .Where(f.AuthorId, in.AuthorId)
                     .Exists();
    if (!found) return fw::Fail(ecode::Fail.Sub("user_follow_author_query_failed"));
    if (*found) return fw::Fail(ecode::Params.Sub("user_follow_author_exists"));
    model::do_::UserFollowAuthors row;
    row.UserId = in.UserId;
    row.AuthorId = in.AuthorId;
    if (auto id = dao::UserFollowAuthors.Ctx(tx).Insert(row); !id) {
      // A concurrent follow of the same pair passed the check; the unique key on reader and
      // author refused this row, and the unit writes nothing.
      if (fw::db::IsDuplicateKey(id.error())) {
        return fw::Fail(ecode::Params.Sub("user_follow_author_exists"));
      }
      return fw::Fail(ecode::Fail.Sub("user_follow_author_create_failed"));
    }
    // Reached only once the row is in, so a refused duplicate never raises a counter.
    return MoveCounters(tx, in.UserId, in.AuthorId, +1);
  });
  // CodedOr keeps an answer chosen inside the unit, such as user_follow_author_exists; an error
  // without a code, such as a failed commit, becomes the general create failure.
  if (!done) {
    return fw::Fail(
        ecode::CodedOr(done.error(), ecode::Fail.Sub("user_follow_author_create_failed")));
  }
  return model::UserFollowAuthorCRUDOut{.Success = true};
}

// Needs no prior lookup: the number of rows deleted tells whether the follow existed, and the
// counters move in the same transaction.
fw::Result<model::UserFollowAuthorCRUDOut> sUserFollowAuthor::Unfollow(
    const fw::Ctx& ctx, std::int64_t user_id, std::int64_t author_id) const {
  FW_TRY(reader::RequireSignedIn(user_id));
  if (author_id == 0) return fw::Fail(ecode::Params.Sub("user_id_or_author_id_invalid"));
  const auto& f = dao::UserFollowAuthors.Columns();
  auto done = dao::UserFollowAuthors.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, user_id, ecode::Fail.Sub("user_follow_author_query_failed")));
    auto deleted = dao::UserFollowAuthors.Ctx(tx)
                       .Where(f.UserId, user_id)
                       .Where(f.AuthorId, author_id)
                       .Delete();
    if (!deleted) return fw::Fail(ecode::Fail.Sub("user_follow_author_delete_failed"));
    // A repeated unfollow ends here, before MoveCounters, so it cannot lower the counts a second
    // time.
    if (*deleted == 0) return fw::Fail(ecode::NotFound.Sub("user_follow_author_not_found"));
    // Each counter moves by exactly one, however many rows went.
    return MoveCounters(tx, user_id, author_id, -1);
  });
  if (!done) {
    return fw::Fail(
        ecode::CodedOr(done.error(), ecode::Fail.Sub("user_follow_author_delete_failed")));
  }
  return model::UserFollowAuthorCRUDOut{.Success = true};
}

fw::Result<model::UserFollowAuthorListOut> sUserFollowAuthor::List(
    const fw::Ctx& ctx, const model::UserFollowAuthorListIn& in) const {
  const auto& f = dao::UserFollowAuthors.Columns();
  auto query = dao::UserFollowAuthors.Ctx(ctx);
  // A zero id means no filter on that column: a reader alone lists their authors, an author alone
  // lists the followers, and both zero lists all follows.
  if (in.UserId != 0) query = query.Where(f.UserId, in.UserId);
  if (in.AuthorId != 0) query = query.Where(f.AuthorId, in.AuthorId);
  auto page =
      listing::Page(query, in.Page, in.Size, limits_.max_page_rows).CountAndPage<FollowRow>();
  if (!page) return fw::Fail(page.error());
  // Total comes from the count and not from the page, so it can exceed the number of entries in
  // List.
  model::UserFollowAuthorListOut out{.Total = page->total, .List = {}};
  out.List.reserve(page->list.size());
  for (const auto& row : page->list) {
    out.List.push_back({.Id = row.Id,
                        .UserId = row.UserId,
                        .AuthorId = row.AuthorId,
                        .FollowedAt = EpochSeconds(row.FollowedAt)});
  }
  return out;
}

}  // namespace logic
