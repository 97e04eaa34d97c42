#include "internal/logic/bookshelve/bookshelve.h"

#include "framework/db/db.h"
#include "internal/dao/bookshelves.h"
#include "internal/logic/reader/reader.h"
#include "internal/model/do/bookshelves.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

constexpr std::int64_t kReading = 1;

std::vector<fw::db::Value> Values(const std::vector<std::int64_t>& ids) {
  return {ids.begin(), ids.end()};
}

}  // namespace

fw::Result<model::BookshelveCRUDOut> sBookshelve::Add(const fw::Ctx& ctx,
                                                      const model::BookshelveAddIn& in) const {
  FW_TRY(reader::RequireSignedIn(in.UserId));
  const auto& c = dao::Bookshelves.Columns();
  // One unit of work, so that a conflict with a concurrent add runs the check again.
  auto done = dao::Bookshelves.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, in.UserId, ecode::Fail.Sub("bookshelve_query_failed")));
    auto found =
        dao::Bookshelves.Ctx(tx).Where(c.UserId, in.UserId).Where(c.BookId, in.BookId).Exists();
    if (!found) return fw::Fail(ecode::Fail.Sub("bookshelve_query_failed"));
    if (*found) return fw::Fail(ecode::Params.Sub("bookshelve_exists"));
    // The book id is taken as given. Every other column keeps the default of a new row.
    model::do_::Bookshelves row;
    row.UserId = in.UserId;
    row.BookId = in.BookId;
    row.ReadStatus = kReading;
    if (auto id = dao::Bookshelves.Ctx(tx).Insert(row); !id) {
      // A concurrent add of the same book passed the check above; the unique key on reader and
      // book refused the second row.
      if (fw::db::IsDuplicateKey(id.error())) {
        return fw::Fail(ecode::Params.Sub("bookshelve_exists"));
      }
      return fw::Fail(ecode::Fail.Sub("bookshelve_create_failed"));
    }
    return fw::Ok();
  });
  if (!done) {
    return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("bookshelve_create_failed")));
  }
  return model::BookshelveCRUDOut{.Success = true};
}

fw::Result<model::BookshelveCRUDOut> sBookshelve::Delete(const fw::Ctx& ctx,
                                                         const model::BookshelveDelIn& in) const {
  FW_TRY(reader::RequireSignedIn(in.UserId));
  if (in.BookIds.empty()) return fw::Fail(ecode::Params.Sub("bookshelve_bookids_empty"));
  FW_TRY(reader::RequireLive(ctx, in.UserId, ecode::Fail.Sub("bookshelve_query_failed")));
  const auto& c = dao::Bookshelves.Columns();
  auto deleted = dao::Bookshelves.Ctx(ctx)
                     .Where(c.UserId, in.UserId)
                     .WhereIn(c.BookId, Values(in.BookIds))
                     .Delete();
  if (!deleted) return fw::Fail(ecode::Fail.Sub("bookshelve_delete_failed"));
  return model::BookshelveCRUDOut{.Success = true};
}

}  // namespace logic
