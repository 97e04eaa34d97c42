// The route table: groups of routes sharing a middleware chain, and the routes themselves,
// declared once by their request records. The same declarations drive routing, binding and the
// API document.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/http/binding.h"
#include "framework/http/json_writer.h"
#include "framework/http/schema.h"

namespace fw::http {

using Next = std::function<void()>;
// Runs before the rest of the chain; stops it by not calling `next` (after setting the
// request's error or answer).
using Middleware = std::function<void(const fw::Ctx& ctx, const Next& next)>;
// The end of a chain: sets the request's result and/or error.
using Handler = std::function<void(const fw::Ctx& ctx)>;

// A route's metadata: its path ("{name}" marks a path parameter), its method in lower case
// (get post put delete patch), its documentation tag and summary, and who may call it.
struct RouteMeta {
  const char* path;
  const char* method;
  const char* tags;
  const char* summary;
  // Who may call the route, in the application's own words (its roles); the framework only
  // carries it, for the application's permission policy.
  const char* access = "";
  // How the application's policy describes that permission, when not in the summary's words.
  const char* access_description = nullptr;
};

class Group;

struct Route {
  RouteMeta meta;
  std::string method;                 // upper case
  std::vector<std::string> segments;  // path split at "/"; "{x}" segments are parameters
  Handler handler;
  RouteDoc doc;
  const Group* group = nullptr;
  std::vector<Middleware> chain;  // the group's whole chain, fixed by Router::Seal()
};

namespace detail {
struct RouterState;
}

class Group {
 public:
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Appends `m` to this group's chain (and so to every group nested in it).
  Group& Use(Middleware m);
  // A nested group that runs this group's chain first. The reference stays valid as long as
  // the router lives.
  Group& Nest(std::string name);

  // Binds one route from its declaration: the request record's kMeta names the route, its
  // Fields() the parameters; the controller's answer becomes the envelope's data, written from
  // the record itself when the envelope is written.
  template <class Req, class Res, class Ctrl>
  void Bind(const Ctrl& controller,
            fw::Result<Res> (Ctrl::*method)(const fw::Ctx&, const Req&) const) {
    Handler handler = [&controller, method](const fw::Ctx& ctx) {
      RequestState* state = ctx.request();
      auto req = BindRecord<Req>(state->request);
      if (!req) {
        state->error = req.error();
        return;
      }
      auto res = (controller.*method)(ctx, *req);
      if (res) {
        state->result = DataOf(std::move(*res));
      } else {
        state->error = res.error();
      }
    };
    Add(Req::kMeta, std::move(handler), DocumentRoute<Req, Res>());
  }

  // A route whose handler sets the request's result / error itself.
  void Raw(RouteMeta meta, Handler handler, RouteDoc doc = {});

  [[nodiscard]] const std::string& name() const { return name_; }
  // The whole chain of this group: its parent's, then its own.
  [[nodiscard]] std::vector<Middleware> Chain() const;

 private:
  friend struct detail::RouterState;
  Group(detail::RouterState* state, const Group* parent, std::string name)
      : state_(state), parent_(parent), name_(std::move(name)) {}
  void Add(RouteMeta meta, Handler handler, RouteDoc doc);

  detail::RouterState* state_;
  const Group* parent_;
  std::string name_;
  std::vector<Middleware> middleware_;
};

// A route found for a request, with the values of its path parameters.
struct RouteMatch {
  const Route* route = nullptr;
  std::vector<std::pair<std::string, std::string>> params;
};

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // The root group (no middleware of its own until Use is called).
  Group& Root();

  // Fixes every route's chain; the server calls it once before serving.
  void Seal();
  // The route declared for `method` (upper case) and the percent-decoded `path`, if any.
  [[nodiscard]] std::optional<RouteMatch> Find(std::string_view method,
                                               std::string_view path) const;
  [[nodiscard]] const std::deque<Route>& routes() const;

  // What the API document says beyond the declarations, given by the application before the
  // server starts: `describe` fills the access note and token use of each route's doc;
  // `introduction` opens the document (Markdown: the envelope, the codes).
  void Describe(const std::function<void(const Route&, RouteDoc&)>& describe);
  void SetIntroduction(std::string introduction);
  [[nodiscard]] const std::string& introduction() const;

 private:
  std::unique_ptr<detail::RouterState> state_;
};

// The form of a request path that routes are matched on: empty segments dropped, so
// "/category/", "//category" and "/category" are all "/category" ("/" when nothing is left).
// The permission check judges this form too, so that both always see the same path.
std::string CanonicalPath(std::string_view path);

// Runs `route`'s chain, ending in its handler; `preflight` ends it in nothing instead (an
// OPTIONS request never reaches the handler).
void RunChain(const Route& route, const fw::Ctx& ctx, bool preflight);

}  // namespace fw::http
