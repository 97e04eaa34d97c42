#include "internal/logic/feedback/feedback.h"

#include "framework/db/db.h"
#include "internal/dao/feedbacks.h"
#include "internal/logic/reader/reader.h"
#include "internal/model/do/feedbacks.h"
#include "utility/ecode/ecode.h"

namespace logic {

fw::Result<model::FeedbackCRUDOut> sFeedback::Create(const fw::Ctx& ctx,
                                                     const model::FeedbackAddIn& in) const {
  model::do_::Feedbacks data;
  data.UserId = in.UserId;
  data.Content = in.Content;
  data.Status = 1;                             // not handled yet
  FW_TRY(dao::Feedbacks.Ctx(ctx).Fits(data));  // a text longer than its column: 51, nothing run
  // A flood of feedback from one account is refused (rateLimit.feedback.perAccount).
  if (limiter_ != nullptr && in.UserId != 0) {
    FW_TRY(limiter_->FeedbackAttempt("user:" + std::to_string(in.UserId)));
  }
  auto done = dao::Feedbacks.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, in.UserId, ecode::Fail.Sub("feedback_create_failed")));
    auto id = dao::Feedbacks.Ctx(tx).Insert(data);
    if (!id) return fw::Fail(ecode::Fail.Sub("feedback_create_failed"));
    return fw::Ok();
  });
  if (!done)
    return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("feedback_create_failed")));
  return model::FeedbackCRUDOut{.Success = true};
}

fw::Result<model::FeedbackListOut> sFeedback::List(const fw::Ctx& ctx,
                                                   const model::FeedbackListIn& in) const {
  const auto& cols = dao::Feedbacks.Columns();
  auto query = dao::Feedbacks.Ctx(ctx);
  // A zero leaves its filter out: UserId 0 with Status 1 lists the status 1 feedback of all
  // readers.
  if (in.UserId != 0) query = query.Where(cols.UserId, in.UserId);
  if (in.Status != 0) query = query.Where(cols.Status, in.Status);
  // No order is asked for. The page's senders are loaded with one further IN query; database
  // errors pass up unchanged.
  auto page = listing::Page(query, in.Page, in.Size, limits_.max_page_rows)
                  .WithAll()
                  .CountAndPage<model::Feedback>();
  if (!page) return fw::Fail(page.error());
  return model::FeedbackListOut{.Total = page->total, .List = std::move(page->list)};
}

}  // namespace logic
