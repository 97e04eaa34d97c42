// Every access object, one per table (schema checks and tools walk them).
#pragma once

#include <vector>

#include "internal/dao/ad_event_logs.h"
#include "internal/dao/ad_event_transitions.h"
#include "internal/dao/admins.h"
#include "internal/dao/author_pen_name_grams.h"
#include "internal/dao/authors.h"
#include "internal/dao/book_ratings.h"
#include "internal/dao/book_recommendations.h"
#include "internal/dao/book_title_grams.h"
#include "internal/dao/books.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/catalogue_counters.h"
#include "internal/dao/categories.h"
#include "internal/dao/chapter_title_grams.h"
#include "internal/dao/chapters.h"
#include "internal/dao/feedbacks.h"
#include "internal/dao/policy_rule.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/dao/sign_in_reward_rules.h"
#include "internal/dao/system.h"
#include "internal/dao/tags.h"
#include "internal/dao/task_logs.h"
#include "internal/dao/task_types.h"
#include "internal/dao/tasks.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_follow_authors.h"
#include "internal/dao/user_points.h"
#include "internal/dao/user_points_logs.h"
#include "internal/dao/user_read_history.h"
#include "internal/dao/user_read_records.h"
#include "internal/dao/user_sign_in_logs.h"
#include "internal/dao/users.h"

namespace dao {

// Builds a new vector on each call, but the pointers refer to the shared inline objects, which
// live until program exit: callers must not delete them. Through the base pointer only the common
// interface is reachable, not the typed `Columns()` of a table. The objects are set up during
// static initialization, so avoid walking the list from another static initializer that may run
// earlier.
inline std::vector<const fw::db::Dao*> All() {
  // Nothing ties this list to the includes: a new table needs its include and its entry here, or
  // code that walks the list silently skips it.
  return {
      &AdEventLogs,
      &AdEventTransitions,
      &Admins,
      &AuthorPenNameGrams,
      &Authors,
      &BookRatings,
      &BookRecommendations,
      &BookTitleGrams,
      &Books,
      &Bookshelves,
      &CatalogueCounters,
      &Categories,
      &ChapterTitleGrams,
      &Chapters,
      &Feedbacks,
      &PolicyRule,
      &SignInRewardDetails,
      &SignInRewardRules,
      &System,
      &Tags,
      &TaskLogs,
      &TaskTypes,
      &Tasks,
      &UserChapterPurchases,
      &UserFollowAuthors,
      &UserPoints,
      &UserPointsLogs,
      &UserReadHistory,
      &UserReadRecords,
      &UserSignInLogs,
      &Users,
  };
}

}  // namespace dao
