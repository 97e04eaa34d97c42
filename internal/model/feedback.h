// Feedback as the back office reads it, with the sender's public profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/feedbacks.h"
#include "internal/model/user.h"

namespace model {

struct Feedback {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  std::string Content;
  std::int64_t Status = 0;
  std::optional<std::string> CreatedAt{};
  // The sender's live `users` row by `user_id`; zero values when it is deleted or missing.
  model::User User;

  static auto Fields() {
    using fw::Field;
    using F = Feedback;
    return std::tuple{Field("id", &F::Id, "", "反馈ID"),
                      Field("userId", &F::UserId, "", "用户ID"),
                      Field("content", &F::Content, "", "反馈内容"),
                      Field("status", &F::Status, "", "处理状态：1未处理，2处理中，3已处理"),
                      Field("createdAt", &F::CreatedAt, "", "创建时间"),
                      Field("user", &F::User, "", "反馈用户")};
  }
  static auto Columns() {
    using fw::db::Col;
    using F = Feedback;
    return std::tuple{Col(FeedbacksColumns::Id, &F::Id), Col(FeedbacksColumns::UserId, &F::UserId),
                      Col(FeedbacksColumns::Content, &F::Content),
                      Col(FeedbacksColumns::Status, &F::Status),
                      Col(FeedbacksColumns::CreatedAt, &F::CreatedAt)};
  }
  // One further statement for a whole page: users WHERE id IN (the page's senders).
  static auto Relations() { return std::tuple{fw::db::Rel(&Feedback::User, &Feedback::UserId)}; }
};

}  // namespace model
