#include "internal/logic/user_read_history/user_read_history.h"

#include "framework/db/db.h"
#include "internal/dao/user_read_history.h"
#include "internal/logic/counters/counters.h"
#include "internal/logic/reader/reader.h"
#include "utility/ecode/ecode.h"

namespace logic {

fw::Result<model::UserReadHistoryCRUDOut> sUserReadHistory::Remove(
    const fw::Ctx& ctx, const model::UserReadHistoryDelIn& in) const {
  if (in.UserId == 0 || in.BookIds.empty()) {
    return fw::Fail(ecode::Params.Sub("user_read_history_remove_param_invalid"));
  }
  // Only the history entries go; read records and shelf rows of those books stay. Each book
  // with an entry of the reader has one reader less, in the same unit of work.
  const auto& c = dao::UserReadHistory.Columns();
  auto done = dao::UserReadHistory.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, in.UserId, ecode::Fail.Sub("user_read_history_remove_failed")));
    auto entries =
        dao::UserReadHistory.Ctx(tx)
            .Where(c.UserId, in.UserId)
            .WhereIn(c.BookId, std::vector<fw::db::Value>(in.BookIds.begin(), in.BookIds.end()));
    if (!counters::ReadersGo(tx, entries)) {
      return fw::Fail(ecode::Fail.Sub("user_read_history_remove_failed"));
    }
    if (!entries.Delete()) return fw::Fail(ecode::Fail.Sub("user_read_history_remove_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::UserReadHistoryCRUDOut{.Success = true};
}

}  // namespace logic
