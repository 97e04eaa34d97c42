// Handling feedback in the back office: its status moves among 1 (not handled), 2 (being
// handled) and 3 (handled), forwards or back, and each move writes `updated_at`.
#include "framework/db/db.h"
#include "internal/dao/feedbacks.h"
#include "internal/logic/feedback/feedback.h"
#include "internal/model/do/feedbacks.h"
#include "utility/ecode/ecode.h"

namespace logic {

fw::Result<model::FeedbackCRUDOut> sFeedback::SetStatus(
    const fw::Ctx& ctx, const model::FeedbackSetStatusIn& in) const {
  if (in.Status < 1 || in.Status > 3) return fw::Fail(ecode::Params);
  auto row = dao::Feedbacks.Ctx(ctx).WherePri(in.Id);
  auto found = row.Exists();
  if (!found) return fw::Fail(ecode::Fail.Sub("feedback_query_failed"));
  if (!*found) return fw::Fail(ecode::NotFound.Sub("feedback_not_found"));
  model::do_::Feedbacks data;
  data.Status = in.Status;
  // The update sets `updated_at` too, also when the status stays as it was.
  if (auto updated = row.Update(data); !updated) {
    return fw::Fail(ecode::Fail.Sub("feedback_update_failed"));
  }
  return model::FeedbackCRUDOut{.Success = true};
}

}  // namespace logic
