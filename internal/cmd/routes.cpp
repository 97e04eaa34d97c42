/*
 * Builds the server's HTTP routes as two nested groups: a public one, and a protected one inside
 * it that also demands a token and a permission. DeclareRouteTable binds the controllers' methods
 * to their groups; DeclareRoutes calls it first, then puts the guards on the group it returns, and
 * then completes the API document. The table can also be built alone, to derive the policy from
 * it. A route gets its protection only from the group it is bound on.
 */
#include "internal/cmd/routes.h"

#include "internal/cmd/api_doc.h"
#include "internal/cmd/controllers.h"
#include "internal/middleware/auth.h"
#include "internal/middleware/cors.h"
#include "internal/middleware/language.h"
#include "internal/middleware/permission.h"
#include "internal/middleware/response.h"

namespace cmd {

namespace {

// The route of a request record's declaration, as the token check matches it.
template <class Req>
std::pair<std::string, std::string> RouteOf() {
  // The declared method is copied and raised to upper case, so "get" gives "GET": 'g' is 'a' + 6
  // and becomes 'A' + 6. Only ASCII letters change, whatever the locale, and the path stays as
  // declared.
  std::string method = Req::kMeta.method;
  for (char& ch : method) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return {method, Req::kMeta.path};
}

}  // namespace

void DeclareRoutes(fw::http::Router& router, const Controllers& controllers,
                   const jwt::Tokens& tokens, const policy::Enforcer& enforcer,
                   std::vector<std::string> generation_keys) {
  // The table comes first because the guards need the group it returns. Until the Use calls below
  // have run, the protected routes are bound but carry neither the token check nor the permission
  // check.
  fw::http::Group& guarded = DeclareRouteTable(router, controllers);
  // The catalogue's lists (their totals and first pages kept under the generations) read the
  // generations with the token; every other route reads only what its token needs.
  middleware::ReadAlong lists{
      .keys = std::move(generation_keys),
      .routes = {RouteOf<api::book::v1::AppListReq>(), RouteOf<api::book::v1::ListReq>(),
                 RouteOf<api::chapter::v1::AppListReq>(), RouteOf<api::chapter::v1::ListReq>(),
                 RouteOf<api::author::v1::ListReq>()}};
  // A group's chain is fixed when the router is sealed: these run after the public group's.
  guarded.Use(middleware::Auth(tokens, std::move(lists))).Use(middleware::Permission(enforcer));
  // The API document says who may call each route, from the policy in force.
  DescribeAccess(router, guarded, enforcer);
  router.SetIntroduction(ApiIntroduction());
}

// Binds through the interfaces of the api namespace, so the method pointers name the declared
// interface and not the controller class. A new route has to be added here, on the right group,
// and since the built-in policy is derived from this table, the policy is affected too.
fw::http::Group& DeclareRouteTable(fw::http::Router& router, const Controllers& c) {
  using api::activity::IActivityV1;
  using api::admin::IAdminV1;
  using api::auth::IAuthV1;
  using api::author::IAuthorV1;
  using api::book::IBookV1;
  using api::category::ICategoryV1;
  using api::chapter::IChapterV1;
  using api::feedback::IFeedbackV1;
  using api::recommend::IRecommendV1;
  using api::system::ISystemV1;
  using api::task::ITaskV1;
  using api::user::IUserV1;

  fw::http::Group& open = router.Root();
  // Middleware of the root group also runs for the nested group, ahead of its guards, so a request
  // reaches the token and permission checks only after passing through these three.
  open.Use(middleware::Language()).Use(middleware::Response()).Use(middleware::Cors());

  // The three logins hand out the token that the protected group asks for, so they cannot sit
  // behind its guards.
  const IAuthV1& auth = c.auth;
  open.Bind(auth, &IAuthV1::AdminLogin);
  open.Bind(auth, &IAuthV1::AuthorLogin);
  open.Bind(auth, &IAuthV1::UserCode);
  open.Bind(auth, &IAuthV1::UserEditPass);
  open.Bind(auth, &IAuthV1::UserLogin);
  open.Bind(auth, &IAuthV1::UserRegister);

  // From here on routes are bound on the nested group. Binding one on `open` instead would leave
  // it reachable without a token.
  fw::http::Group& guarded = open.Nest(kProtectedGroup);

  const IAdminV1& admin = c.admin;
  guarded.Bind(admin, &IAdminV1::EditPass);
  guarded.Bind(admin, &IAdminV1::Info);

  // List is one of the five routes that DeclareRoutes names by request type for reading the
  // generations with the token; the others are List and AppList of books and of chapters below.
  const IAuthorV1& author = c.author;
  guarded.Bind(author, &IAuthorV1::Del);
  guarded.Bind(author, &IAuthorV1::List);
  guarded.Bind(author, &IAuthorV1::Add);
  guarded.Bind(author, &IAuthorV1::Edit);
  guarded.Bind(author, &IAuthorV1::Apply);
  guarded.Bind(author, &IAuthorV1::Detail);
  guarded.Bind(author, &IAuthorV1::Follow);
  guarded.Bind(author, &IAuthorV1::AuthorInfo);
  guarded.Bind(author, &IAuthorV1::Review);
  guarded.Bind(author, &IAuthorV1::Unfollow);

  // Passing the guards does not make the caller a reader: an administrator's token may reach a
  // reader's route, and HistoryRemove then passes on reader id 0 and leaves the refusal to the
  // service.
  const IBookV1& book = c.book;
  guarded.Bind(book, &IBookV1::Del);
  guarded.Bind(book, &IBookV1::List);
  guarded.Bind(book, &IBookV1::Add);
  guarded.Bind(book, &IBookV1::Edit);
  guarded.Bind(book, &IBookV1::AppDetail);
  guarded.Bind(book, &IBookV1::AppList);
  guarded.Bind(book, &IBookV1::MyList);
  guarded.Bind(book, &IBookV1::AppRate);
  guarded.Bind(book, &IBookV1::BookCoverImage);
  guarded.Bind(book, &IBookV1::HistoryRemove);
  guarded.Bind(book, &IBookV1::BookSetFeatured);
  guarded.Bind(book, &IBookV1::BookSetHot);
  guarded.Bind(book, &IBookV1::BookSetRecommended);
  guarded.Bind(book, &IBookV1::ShelfAdd);
  guarded.Bind(book, &IBookV1::ShelfRemove);

  const ICategoryV1& category = c.category;
  guarded.Bind(category, &ICategoryV1::Del);
  guarded.Bind(category, &ICategoryV1::List);
  guarded.Bind(category, &ICategoryV1::Add);
  guarded.Bind(category, &ICategoryV1::Edit);

  const IChapterV1& chapter = c.chapter;
  guarded.Bind(chapter, &IChapterV1::Del);
  guarded.Bind(chapter, &IChapterV1::List);
  guarded.Bind(chapter, &IChapterV1::Add);
  guarded.Bind(chapter, &IChapterV1::Edit);
  guarded.Bind(chapter, &IChapterV1::AppDetail);
  guarded.Bind(chapter, &IChapterV1::AppList);
  guarded.Bind(chapter, &IChapterV1::AppProgress);
  guarded.Bind(chapter, &IChapterV1::AppPurchase);

  const IFeedbackV1& feedback = c.feedback;
  guarded.Bind(feedback, &IFeedbackV1::List);
  guarded.Bind(feedback, &IFeedbackV1::Add);
  guarded.Bind(feedback, &IFeedbackV1::SetStatus);

  // Login and registration are not here: they belong to IAuthV1 and the open group, since their
  // callers have no token yet.
  const IUserV1& user = c.user;
  guarded.Bind(user, &IUserV1::Delete);
  guarded.Bind(user, &IUserV1::Info);
  guarded.Bind(user, &IUserV1::Logout);

  const IRecommendV1& recommend = c.recommend;
  guarded.Bind(recommend, &IRecommendV1::Del);
  guarded.Bind(recommend, &IRecommendV1::List);
  guarded.Bind(recommend, &IRecommendV1::Add);
  guarded.Bind(recommend, &IRecommendV1::Edit);
  guarded.Bind(recommend, &IRecommendV1::AppList);
  guarded.Bind(recommend, &IRecommendV1::SetStatus);
  guarded.Bind(recommend, &IRecommendV1::SortOrder);
  guarded.Bind(recommend, &IRecommendV1::UploadCover);

  const IActivityV1& activity = c.activity;
  guarded.Bind(activity, &IActivityV1::RuleList);
  guarded.Bind(activity, &IActivityV1::RuleAdd);
  guarded.Bind(activity, &IActivityV1::ItemAdd);
  guarded.Bind(activity, &IActivityV1::ItemDel);
  guarded.Bind(activity, &IActivityV1::ItemGet);
  guarded.Bind(activity, &IActivityV1::ItemEdit);
  guarded.Bind(activity, &IActivityV1::ItemSetStatus);
  guarded.Bind(activity, &IActivityV1::ItemList);
  guarded.Bind(activity, &IActivityV1::SignInList);
  guarded.Bind(activity, &IActivityV1::SignIn);
  guarded.Bind(activity, &IActivityV1::RuleDel);
  guarded.Bind(activity, &IActivityV1::RuleEdit);
  guarded.Bind(activity, &IActivityV1::RuleSetStatus);

  const ITaskV1& task = c.task;
  guarded.Bind(task, &ITaskV1::Del);
  guarded.Bind(task, &ITaskV1::List);
  guarded.Bind(task, &ITaskV1::Add);
  guarded.Bind(task, &ITaskV1::Edit);
  guarded.Bind(task, &ITaskV1::AppList);

  const ISystemV1& system = c.system;
  guarded.Bind(system, &ISystemV1::SystemSave);
  guarded.Bind(system, &ISystemV1::SystemVersion);

  const api::reader::IReaderV1& reader = c.reader;
  guarded.Bind(reader, &api::reader::IReaderV1::List);
  guarded.Bind(reader, &api::reader::IReaderV1::Detail);
  guarded.Bind(reader, &api::reader::IReaderV1::Points);
  guarded.Bind(reader, &api::reader::IReaderV1::Purchases);

  const api::dashboard::IDashboardV1& dashboard = c.dashboard;
  guarded.Bind(dashboard, &api::dashboard::IDashboardV1::Daily);
  guarded.Bind(dashboard, &api::dashboard::IDashboardV1::Author);

  return guarded;
}

}  // namespace cmd
