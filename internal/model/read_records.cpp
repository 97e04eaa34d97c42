/*
 * Lets start-up verify in a single call that the model layer's row records fit their tables, by
 * handing the record types to the framework's checker as template arguments.
 */
#include "internal/model/read_records.h"

#include "framework/db/record_check.h"
#include "internal/model/author.h"
#include "internal/model/book_recommendation.h"
#include "internal/model/category.h"
#include "internal/model/feedback.h"
#include "internal/model/io/author.h"
#include "internal/model/io/book.h"
#include "internal/model/io/book_app.h"
#include "internal/model/io/chapter.h"
#include "internal/model/reader.h"
#include "internal/model/sign_in_list.h"
#include "internal/model/sign_in_reward.h"
#include "internal/model/simple_book.h"
#include "internal/model/task.h"
#include "internal/model/user.h"

namespace model {

fw::Status CheckReadRecords() {
  // The list is kept by hand: a new record with Columns() is covered only once it is named here,
  // with its header included above.
  return fw::db::CheckRecords<
      Author, AppAuthor, BookRecommendation, RecommendAppItem, Category, Feedback, AuthorListItem,
      AuthorDetailOut, Book, BookAppItem, BookAppDetailOut, MyBookItem, Chapter, ChapterAppItem,
      ChapterAppDetailOut, SignInListItem, SignInRewardRule, SignInRewardDetail, SimpleBook, Task,
      TaskSimpleItem, User, ReaderItem, PointsLogItem, PurchaseItem>();
}

}  // namespace model
