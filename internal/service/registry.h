// The service registry: one slot per abstract service, filled once during start-up and only
// read afterwards. Controllers reach every service through it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "internal/service/admin.h"
#include "internal/service/ads.h"
#include "internal/service/author.h"
#include "internal/service/book.h"
#include "internal/service/book_recommendations.h"
#include "internal/service/bookshelve.h"
#include "internal/service/category.h"
#include "internal/service/chapter.h"
#include "internal/service/dashboard.h"
#include "internal/service/feedback.h"
#include "internal/service/reader.h"
#include "internal/service/sign_in_reward_details.h"
#include "internal/service/sign_in_reward_rules.h"
#include "internal/service/system.h"
#include "internal/service/task.h"
#include "internal/service/upload.h"
#include "internal/service/user.h"
#include "internal/service/user_follow_author.h"
#include "internal/service/user_read_history.h"
#include "internal/service/user_sign_in_logs.h"

namespace service {

// Holds one shared pointer per service interface, each empty until its Register method is called.
// The accessors hand a slot to Get, which turns it into a const reference or throws. Nothing here
// takes a lock, so registration has to be finished before other threads start reading. A reference
// stays valid while its slot keeps the object, so replacing a service under a live reference can
// leave that reference dangling.
class Registry {
 public:
  // Accessors. An empty slot is a programming error (start-up forgot to register); it throws
  // std::logic_error, which the request boundary answers with HTTP 500.
  [[nodiscard]] const IAdmin& Admin() const { return Get(admin_, "IAdmin"); }
  // The name given to Get only feeds the exception text and is not checked by the compiler, so
  // keep it in step with the interface when adding an accessor.
  [[nodiscard]] const IAds& Ads() const { return Get(ads_, "IAds"); }
  [[nodiscard]] const IAuthor& Author() const { return Get(author_, "IAuthor"); }
  [[nodiscard]] const IBook& Book() const { return Get(book_, "IBook"); }
  [[nodiscard]] const ICategory& Category() const { return Get(category_, "ICategory"); }
  // Buying a chapter and reporting reading progress are reached here too: IChapter declares those
  // methods itself, and IChapterReading has no slot of its own.
  [[nodiscard]] const IChapter& Chapter() const { return Get(chapter_, "IChapter"); }
  [[nodiscard]] const IFeedback& Feedback() const { return Get(feedback_, "IFeedback"); }
  [[nodiscard]] const ISignInRewardDetails& SignInRewardDetails() const {
    return Get(sign_in_reward_details_, "ISignInRewardDetails");
  }
  // Creating a rule through this service also creates its details. The readers' list of days comes
  // from here as well, while the sign-in itself goes through UserSignInLogs().
  [[nodiscard]] const ISignInRewardRules& SignInRewardRules() const {
    return Get(sign_in_reward_rules_, "ISignInRewardRules");
  }
  [[nodiscard]] const ISystem& System() const { return Get(system_, "ISystem"); }
  [[nodiscard]] const ITask& Task() const { return Get(task_, "ITask"); }
  [[nodiscard]] const IUser& User() const { return Get(user_, "IUser"); }
  [[nodiscard]] const IBookRecommendations& BookRecommendations() const {
    return Get(book_recommendations_, "IBookRecommendations");
  }
  // Recommendation covers do not pass through this slot; they have their own upload in
  // BookRecommendations().
  [[nodiscard]] const IUpload& Upload() const { return Get(upload_, "IUpload"); }
  [[nodiscard]] const IUserSignInLogs& UserSignInLogs() const {
    return Get(user_sign_in_logs_, "IUserSignInLogs");
  }
  [[nodiscard]] const IBookshelve& Bookshelve() const { return Get(bookshelve_, "IBookshelve"); }
  [[nodiscard]] const IUserFollowAuthor& UserFollowAuthor() const {
    return Get(user_follow_author_, "IUserFollowAuthor");
  }
  [[nodiscard]] const IUserReadHistory& UserReadHistory() const {
    return Get(user_read_history_, "IUserReadHistory");
  }
  [[nodiscard]] const IReader& Reader() const { return Get(reader_, "IReader"); }
  [[nodiscard]] const IDashboard& Dashboard() const { return Get(dashboard_, "IDashboard"); }

  // The pointer is taken by value and moved into the slot, so a caller passing a temporary pays
  // for no extra reference count. A null pointer is accepted and leaves the slot empty, which
  // shows only when the accessor throws. A second call replaces the first service and drops the
  // registry's share of it. The other Register methods work alike.
  void RegisterAdmin(std::shared_ptr<const IAdmin> s) { admin_ = std::move(s); }
  void RegisterAds(std::shared_ptr<const IAds> s) { ads_ = std::move(s); }
  void RegisterAuthor(std::shared_ptr<const IAuthor> s) { author_ = std::move(s); }
  void RegisterBook(std::shared_ptr<const IBook> s) { book_ = std::move(s); }
  void RegisterCategory(std::shared_ptr<const ICategory> s) { category_ = std::move(s); }
  void RegisterChapter(std::shared_ptr<const IChapter> s) { chapter_ = std::move(s); }
  void RegisterFeedback(std::shared_ptr<const IFeedback> s) { feedback_ = std::move(s); }
  void RegisterSignInRewardDetails(std::shared_ptr<const ISignInRewardDetails> s) {
    sign_in_reward_details_ = std::move(s);
  }
  void RegisterSignInRewardRules(std::shared_ptr<const ISignInRewardRules> s) {
    sign_in_reward_rules_ = std::move(s);
  }
  void RegisterSystem(std::shared_ptr<const ISystem> s) { system_ = std::move(s); }
  void RegisterTask(std::shared_ptr<const ITask> s) { task_ = std::move(s); }
  void RegisterUser(std::shared_ptr<const IUser> s) { user_ = std::move(s); }
  void RegisterBookRecommendations(std::shared_ptr<const IBookRecommendations> s) {
    book_recommendations_ = std::move(s);
  }
  void RegisterUpload(std::shared_ptr<const IUpload> s) { upload_ = std::move(s); }
  void RegisterUserSignInLogs(std::shared_ptr<const IUserSignInLogs> s) {
    user_sign_in_logs_ = std::move(s);
  }
  void RegisterBookshelve(std::shared_ptr<const IBookshelve> s) { bookshelve_ = std::move(s); }
  void RegisterUserFollowAuthor(std::shared_ptr<const IUserFollowAuthor> s) {
    user_follow_author_ = std::move(s);
  }
  void RegisterUserReadHistory(std::shared_ptr<const IUserReadHistory> s) {
    user_read_history_ = std::move(s);
  }
  void RegisterReader(std::shared_ptr<const IReader> s) { reader_ = std::move(s); }
  void RegisterDashboard(std::shared_ptr<const IDashboard> s) { dashboard_ = std::move(s); }

 private:
  // The interface type is deduced from the slot, so an accessor that passes a slot of an unrelated
  // interface does not compile.
  template <class I>
  static const I& Get(const std::shared_ptr<const I>& slot, const char* name) {
    // The check runs on each access, not at the end of start-up, so a forgotten registration
    // surfaces at the first use of that service. Without it, an empty pointer would be
    // dereferenced, which is undefined behaviour.
    if (!slot) {
      // With ads_ empty, Ads() throws "implement not found for interface IAds, forgot register?".
      throw std::logic_error(std::string("implement not found for interface ") + name +
                             ", forgot register?");
    }
    // Returning a reference avoids touching the reference count on each call; the caller gets no
    // share in the ownership.
    return *slot;
  }

  // The slots point to const objects, so callers can use only the const methods of a service.
  // Members are destroyed in reverse order of declaration, dashboard_ first and admin_ last, which
  // matters if one service uses another in its destructor.
  std::shared_ptr<const IAdmin> admin_;
  std::shared_ptr<const IAds> ads_;
  std::shared_ptr<const IAuthor> author_;
  std::shared_ptr<const IBook> book_;
  std::shared_ptr<const ICategory> category_;
  std::shared_ptr<const IChapter> chapter_;
  std::shared_ptr<const IFeedback> feedback_;
  std::shared_ptr<const ISignInRewardDetails> sign_in_reward_details_;
  std::shared_ptr<const ISignInRewardRules> sign_in_reward_rules_;
  std::shared_ptr<const ISystem> system_;
  std::shared_ptr<const ITask> task_;
  std::shared_ptr<const IUser> user_;
  std::shared_ptr<const IBookRecommendations> book_recommendations_;
  std::shared_ptr<const IUpload> upload_;
  std::shared_ptr<const IUserSignInLogs> user_sign_in_logs_;
  std::shared_ptr<const IBookshelve> bookshelve_;
  std::shared_ptr<const IUserFollowAuthor> user_follow_author_;
  std::shared_ptr<const IUserReadHistory> user_read_history_;
  std::shared_ptr<const IReader> reader_;
  std::shared_ptr<const IDashboard> dashboard_;
};

}  // namespace service
