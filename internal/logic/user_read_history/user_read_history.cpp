/*
 * Removes chosen books from one reader's history with a single delete, after checking the request
 * and then that the reader is live.
 */
#include "internal/logic/user_read_history/user_read_history.h"

#include "framework/db/db.h"
#include "internal/dao/user_read_history.h"
#include "internal/logic/reader/reader.h"
#include "utility/ecode/ecode.h"

namespace logic {

fw::Result<model::UserReadHistoryCRUDOut> sUserReadHistory::Remove(
    const fw::Ctx& ctx, const model::UserReadHistoryDelIn& in) const {
  // An empty book list is refused here, so the WHERE IN below always has at least one value.
  if (in.UserId == 0 || in.BookIds.empty()) {
    return fw::Fail(ecode::Params.Sub("user_read_history_remove_param_invalid"));
  }
  FW_TRY(reader::RequireLive(ctx, in.UserId, ecode::Fail.Sub("user_read_history_remove_failed")));
  // Only the history entries go; read records and shelf rows of those books stay.
  const auto& c = dao::UserReadHistory.Columns();
  auto deleted =
      dao::UserReadHistory.Ctx(ctx)
          .Where(c.UserId, in.UserId)
          .WhereIn(c.BookId, std::vector<fw::db::Value>(in.BookIds.begin(), in.BookIds.end()))
          .Delete();
  // Only a failed statement is an error; books without a history entry still answer success.
  if (!deleted) return fw::Fail(ecode::Fail.Sub("user_read_history_remove_failed"));
  return model::UserReadHistoryCRUDOut{.Success = true};
}

}  // namespace logic
