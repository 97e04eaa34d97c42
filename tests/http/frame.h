// Test routes for the HTTP frame: declared records bound to a small controller, raw routes that
// produce each kind of outcome, and a route that blocks until the test releases it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include "framework/http/router.h"
#include "framework/http/server.h"
#include "framework/io/wait.h"
#include "internal/middleware/cors.h"
#include "internal/middleware/language.h"
#include "internal/middleware/response.h"
#include "tests/support/test_server.h"

#include "utility/ecode/ecode.h"

namespace frame_test {

using fw::http::Field;
using fw::http::RouteMeta;

// Each member is of a different type (text, int, 64-bit signed and unsigned, double, bool, two
// lists), so one request to `/echo` exercises the conversion of them all. Only `name` and
// `channel` are required; the others carry an empty rule string.
struct EchoReq {
  static constexpr RouteMeta kMeta{"/echo", "post", "Test/Echo", "回显"};
  std::string name;
  int channel = 0;
  std::int64_t count = 0;
  std::uint64_t big = 0;
  double ratio = 0;
  bool flag = false;
  std::vector<std::int64_t> ids;
  std::vector<std::string> tags;
  // Ties a wire name to a member pointer, a rule string and a label. A new member needs its own
  // entry here, since nothing else in the record names it.
  static auto Fields() {
    return std::tuple{Field("name", &EchoReq::name, "required", "名称"),
                      Field("channel", &EchoReq::channel, "required", "频道"),
                      Field("count", &EchoReq::count, "", "数量"),
                      Field("big", &EchoReq::big, "", "无符号"),
                      Field("ratio", &EchoReq::ratio, "", "比例"),
                      Field("flag", &EchoReq::flag, "", "开关"),
                      Field("ids", &EchoReq::ids, "", "编号列表"),
                      Field("tags", &EchoReq::tags, "", "标签")};
  }
};
// Mirrors EchoReq member for member. Echo fills it by position, so the order of declaration here
// has to match the order of the braces there.
struct EchoRes {
  std::string name;
  int channel = 0;
  std::int64_t count = 0;
  std::uint64_t big = 0;
  double ratio = 0;
  bool flag = false;
  std::vector<std::int64_t> ids;
  std::vector<std::string> tags;
  static auto Fields() {
    return std::tuple{Field("name", &EchoRes::name, "", "名称"),
                      Field("channel", &EchoRes::channel, "", "频道"),
                      Field("count", &EchoRes::count, "", "数量"),
                      Field("big", &EchoRes::big, "", "无符号"),
                      Field("ratio", &EchoRes::ratio, "", "比例"),
                      Field("flag", &EchoRes::flag, "", "开关"),
                      Field("ids", &EchoRes::ids, "", "编号列表"),
                      Field("tags", &EchoRes::tags, "", "标签")};
  }
};

// The `{id}` placeholder in the path has the same name as the `id` field; `source` has no
// placeholder and is optional.
struct ItemReq {
  static constexpr RouteMeta kMeta{"/item/{id}", "get", "Test/Item", "按编号获取"};
  std::int64_t id = 0;
  std::string source;
  static auto Fields() {
    return std::tuple{Field("id", &ItemReq::id, "required", "编号"),
                      Field("source", &ItemReq::source, "", "来源")};
  }
};
struct ItemRes {
  std::int64_t id = 0;
  std::string source;
  static auto Fields() {
    return std::tuple{Field("id", &ItemRes::id, "", "编号"),
                      Field("source", &ItemRes::source, "", "来源")};
  }
};

// The rules are the point of this record: `status` takes 1 or 3, so its default of 0 is outside
// the set, and `password2` must equal the field named `password`. The text after `#` is wording
// given for that one field.
struct RulesReq {
  static constexpr RouteMeta kMeta{"/rules", "post", "Test/Rules", "规则"};
  int status = 0;
  std::string password;
  std::string password2;
  static auto Fields() {
    return std::tuple{Field("status", &RulesReq::status, "required|in:1,3", "状态"),
                      Field("password", &RulesReq::password, "required#请输入密码", "密码"),
                      Field("password2", &RulesReq::password2, "required|same:password", "确认")};
  }
};
struct SuccessRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &SuccessRes::success, "", "是否成功")};
  }
};

// `file` is an optional, yet Upload dereferences it without a check. The `required` rule is what
// stands between an absent file and that dereference, so it has to stay.
struct UploadReq {
  static constexpr RouteMeta kMeta{"/upload", "post", "Test/Upload", "上传"};
  std::optional<fw::UploadFile> file;
  std::string title;
  static auto Fields() {
    return std::tuple{Field("file", &UploadReq::file, "required#请上传文件", "文件"),
                      Field("title", &UploadReq::title, "", "标题")};
  }
};
// Upload fills this by position. `filename` and `contentType` are both strings, so swapping them
// here would still compile and would silently cross their values.
struct UploadRes {
  std::string filename;
  std::string contentType;
  std::int64_t size = 0;
  std::string title;
  static auto Fields() {
    return std::tuple{Field("filename", &UploadRes::filename, "", "文件名"),
                      Field("contentType", &UploadRes::contentType, "", "类型"),
                      Field("size", &UploadRes::size, "", "字节数"),
                      Field("title", &UploadRes::title, "", "标题")};
  }
};

// A record used inside another one: ShapeRes holds it both as a single member and as the element
// of a list.
struct Row {
  std::int64_t id = 0;
  std::string label;
  static auto Fields() {
    return std::tuple{Field("id", &Row::id, "", "编号"), Field("label", &Row::label, "", "标签")};
  }
};
struct ShapeReq {
  static constexpr RouteMeta kMeta{"/shape", "get", "Test/Shape", "形状"};
  bool fill = false;
  static auto Fields() { return std::tuple{Field("fill", &ShapeReq::fill, "", "填充")}; }
};
// One member for each shape an answer can hold: nested record, list, map, optional and free JSON.
// The names run from `zeta` to `alpha`, so output in declared order and output sorted by name look
// different.
struct ShapeRes {
  std::string zeta;
  Row row;
  std::vector<Row> rows;
  std::map<std::string, std::string> attrs;
  std::optional<std::int64_t> maybe;
  nlohmann::ordered_json raw;
  std::string alpha;
  static auto Fields() {
    return std::tuple{
        Field("zeta", &ShapeRes::zeta, "", "z"),      Field("row", &ShapeRes::row, "", "行"),
        Field("rows", &ShapeRes::rows, "", "行列表"), Field("attrs", &ShapeRes::attrs, "", "属性"),
        Field("maybe", &ShapeRes::maybe, "", "可选"), Field("raw", &ShapeRes::raw, "", "原样"),
        Field("alpha", &ShapeRes::alpha, "", "a")};
  }
};

struct EmptyReq {
  static constexpr RouteMeta kMeta{"/empty", "delete", "Test/Empty", "无数据"};
  static auto Fields() { return std::tuple{}; }
};
struct EmptyRes {
  static auto Fields() { return std::tuple{}; }
};

struct GuardedReq {
  static constexpr RouteMeta kMeta{"/guarded", "get", "Test/Guarded", "受保护"};
  static auto Fields() { return std::tuple{}; }
};

class Controller {
 public:
  fw::Result<EchoRes> Echo(const fw::Ctx&, const EchoReq& req) const {
    // Aggregate initialization by position; every value goes back as it was bound, so a difference
    // between request and answer comes from the binding or the encoding.
    return EchoRes{req.name,  req.channel, req.count, req.big,
                   req.ratio, req.flag,    req.ids,   req.tags};
  }
  fw::Result<ItemRes> Item(const fw::Ctx&, const ItemReq& req) const {
    return ItemRes{req.id, req.source};
  }
  // Succeeds whatever the request holds, so a refusal on this route can't come from the handler.
  fw::Result<SuccessRes> Rules(const fw::Ctx&, const RulesReq&) const { return SuccessRes{true}; }
  fw::Result<UploadRes> Upload(const fw::Ctx&, const UploadReq& req) const {
    return UploadRes{req.file->filename, req.file->content_type,
                     static_cast<std::int64_t>(req.file->data.size()), req.title};
  }
  // Without `fill` just the two strings are set: `row` stays {0, ""}, `rows` and `attrs` are
  // empty, `maybe` has no value and `raw` is JSON null. That is the empty form of each shape.
  fw::Result<ShapeRes> Shape(const fw::Ctx&, const ShapeReq& req) const {
    ShapeRes res;
    res.zeta = "z";
    res.alpha = "a";
    if (req.fill) {
      res.row = {7, "seven"};
      res.rows = {{1, "one"}, {2, "two"}};
      res.attrs = {{"k", "v"}};
      res.maybe = 5;
      // ordered_json keeps insertion order, so `b` stays ahead of `a`; a plain nlohmann::json
      // would sort the keys.
      res.raw = nlohmann::ordered_json{{"b", 1}, {"a", 2}};
    }
    return res;
  }
  fw::Result<EmptyRes> Empty(const fw::Ctx&, const EmptyReq&) const { return EmptyRes{}; }
  fw::Result<SuccessRes> Guarded(const fw::Ctx&, const GuardedReq&) const {
    return SuccessRes{true};
  }
};

// A gate the /block route waits at: the test sees when a request entered and lets it go. A
// request waits there the way it waits for the database: its fiber parks (short timer naps)
// and the loop serves others; a plain thread (the readiness probe) sleeps.
class Gate {
 public:
  // Counts the arrival first, then polls until the gate is open. It doesn't wait on `changed_`,
  // because a condition variable would block the whole thread and with it the other fibers of the
  // loop.
  void Enter() {
    {
      std::lock_guard lock(mutex_);
      ++entered_;
      changed_.notify_all();
    }
    for (;;) {
      {
        // The lock covers the check alone and is released before the nap; held across it, it would
        // keep Open and WaitEntered out.
        std::lock_guard lock(mutex_);
        if (open_) return;
      }
      fw::io::SleepFor(std::chrono::milliseconds(5));
    }
  }
  // Waits until `n` requests have entered (bounded, so a broken server fails instead of hanging).
  bool WaitEntered(int n) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so entries made earlier count too. After 60
    // seconds the result is false if fewer than `n` have entered.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entered_ >= n; });
  }
  // Requests inside Enter notice at their next check, about one 5 ms nap later at most on an idle
  // loop. Nothing sets `open_` back, so later requests pass straight through.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts arrivals since the gate was built and never goes down, so WaitEntered takes a running
  // total, not the number waiting now.
  int entered_ = 0;
  bool open_ = false;
};

// Everything the test routes use; must outlive the server.
struct Fixture {
  Controller controller;
  Gate gate;
  std::atomic<bool> ready{true};
  // Counts each pass through the guard of the protected group, denied requests included.
  std::atomic<int> guard_runs{0};
};

// The outcome of /outcome?case=...: each kind of result the response middleware decides on.
inline void Outcome(const fw::Ctx& ctx) {
  fw::RequestState& state = *ctx.request();
  const auto found = state.request.params.find("case");
  // A missing or non-string `case` becomes the empty string, which matches no branch and ends in
  // the plain success at the bottom.
  const std::string which = found != state.request.params.end() && found->is_string()
                                ? found->get<std::string>()
                                : std::string();
  if (which == "coded") {
    state.error = ecode::Denied;
  } else if (which == "coded_sub") {
    state.error = ecode::Fail.Sub("database_query_failed");
  } else if (which == "coded_sub_unknown") {
    state.error = ecode::Fail.Sub("no_text_for_this_sub_key");
  } else if (which == "coded_51") {
    state.error = fw::Error::Coded(51, "whatever");
  } else if (which == "bare_coded") {
    state.error = fw::Error::Coded(10001, "not_a_catalogue_key");
  } else if (which == "validation") {
    state.error = fw::Error::Validation("rule wording");
  } else if (which == "database") {
    state.error = fw::Error::Database("Table 'x' doesn't exist");
  } else if (which == "unknown_outcome") {
    state.error = fw::Error::UnknownOutcome("commit without an answer: Lost connection", 2013);
  } else if (which == "internal") {
    state.error = fw::Error::Internal("cannot decode");
  } else if (which == "result_and_error") {
    // Sets a result and an error together, so the response middleware has to choose between them.
    state.result = fw::http::DataOf(nlohmann::ordered_json{{"partial", true}});
    state.error = ecode::NotFound.Sub("book_not_found");
  } else if (which.starts_with("status")) {
    // The digits follow the six letters of the prefix: `status404` gives 404. Without digits
    // std::stoi throws. The prefix test also catches any other name that begins with `status`, so
    // such a case would have to come earlier in the chain.
    state.response.status = std::stoi(which.substr(6));
  } else if (which == "throw") {
    throw std::runtime_error("handler exploded");
  } else if (which == "big") {  // an answer of about `bytes` bytes
    // `bytes=1000` gives a text of 1000 letters, and the JSON around it adds a little more.
    // Without the parameter the text is empty.
    const auto bytes = state.request.params.find("bytes");
    const std::size_t size = bytes != state.request.params.end() && bytes->is_string()
                                 ? static_cast<std::size_t>(std::stoul(bytes->get<std::string>()))
                                 : 0;
    state.result = fw::http::DataOf(nlohmann::ordered_json{{"text", std::string(size, 'x')}});
  } else if (which == "invalid_utf8") {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. nlohmann accepts them when the value is
    // built; by default it throws only when the value is dumped, after this function has returned.
    state.result = fw::http::DataOf(nlohmann::ordered_json{{"text", std::string("ok\xff\xfe")}});
  } else {
    state.result = fw::http::DataOf(nlohmann::ordered_json{{"success", true}});
  }
}

// The public group (language, response, CORS) with the test routes, and a protected group
// nested in it whose guard denies requests that carry X-Deny.
inline fw::http::Router BuildRouter(Fixture& fx) {
  fw::http::Router router;
  fw::http::Group& open = router.Root();
  open.Use(middleware::Language()).Use(middleware::Response()).Use(middleware::Cors());
  const Controller& c = fx.controller;
  open.Bind(c, &Controller::Echo);
  open.Bind(c, &Controller::Item);
  open.Bind(c, &Controller::Rules);
  open.Bind(c, &Controller::Upload);
  open.Bind(c, &Controller::Shape);
  open.Bind(c, &Controller::Empty);
  open.Raw({"/outcome", "get", "Test/Outcome", "结果"}, &Outcome);
  // Captures the fixture by reference, and the result is set only once the gate has let the
  // request go.
  open.Raw({"/block", "get", "Test/Block", "阻塞"}, [&fx](const fw::Ctx& ctx) {
    fx.gate.Enter();
    ctx.request()->result = fw::http::DataOf(nlohmann::ordered_json{{"released", true}});
  });

  fw::http::Group& guarded = open.Nest("protected");
  guarded.Use([&fx](const fw::Ctx& ctx, const fw::http::Next& next) {
    // Counted ahead of the header check, so a denied request raises the counter as well.
    fx.guard_runs.fetch_add(1);
    if (ctx.request()->request.headers.Has("X-Deny")) {
      ctx.request()->error = ecode::Denied;
      // Returning without calling `next` ends the chain here: the second middleware and the
      // handler don't run, and the error is left for the outer group's response middleware.
      return;
    }
    next();
  });
  // Passes everything on; it makes the protected group a chain of two, so the first guard's `next`
  // leads to another middleware before the handler.
  guarded.Use([](const fw::Ctx&, const fw::http::Next& next) { next(); });
  guarded.Bind(c, &Controller::Guarded);
  return router;
}

}  // namespace frame_test

namespace frame_test {

// One server with the test routes, shared by the tests of a suite.
class FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fixture comes first because the routes built from it keep references to its gate and
    // counter.
    fixture_ = std::make_unique<Fixture>();
    server_ = std::make_unique<test_support::TestServer>(BuildRouter(*fixture_));
  }
  static void TearDownTestSuite() {
    // The reverse of the setup: the server goes while the objects its routes refer to still exist.
    server_.reset();
    fixture_.reset();
  }
  static test_support::HttpClient Client() { return server_->Client(); }

  // Static, so one test's changes are seen by the next in the suite: an opened gate stays open and
  // the counters keep growing. Compare counters with a value read at the start of the test.
  static inline std::unique_ptr<Fixture> fixture_;
  static inline std::unique_ptr<test_support::TestServer> server_;
};

}  // namespace frame_test
