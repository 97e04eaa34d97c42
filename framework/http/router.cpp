/*
 * Holds the declared routes, matches a request to one of them and runs its middleware and handler.
 * Groups form a tree and add their routes to one shared state; Seal then copies each group's
 * inherited middleware into its routes. It has to run after the last Use and route declaration and
 * before RunChain, which reads only the copied chain. Find splits the request path by the same
 * rule as the declared paths, so both sides compare segment by segment.
 */
#include "framework/http/router.h"

#include "framework/core/text.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <spdlog/spdlog.h>

namespace fw::http {
namespace detail {

// Shared by the router and its groups, which point back to it. It lives on the heap, so those
// pointers survive a move of the Router. Appending to a deque leaves existing elements in place,
// so a Route pointer handed out earlier stays valid when more routes are added.
struct RouterState {
  std::deque<std::unique_ptr<Group>> groups;
  std::deque<Route> routes;
  std::string introduction;

  Group& NewGroup(const Group* parent, std::string name) {
    groups.push_back(std::unique_ptr<Group>(new Group(this, parent, std::move(name))));
    return *groups.back();
  }
};

}  // namespace detail

namespace {

// Calls `visit` with each segment of `path` in order, until it answers false. Empty segments are
// dropped, so "/category/" and "/category" name the same route (and the permission check judges
// both as "/category", see CanonicalPath).
template <class Visit>
void ForEachSegment(std::string_view path, Visit visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Skips the empty pieces made by leading, trailing or doubled slashes: "/a//b/" visits "a" and
    // "b".
    if (end > start && !visit(path.substr(start, end - start))) return;
    start = end + 1;
  }
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> segments;
  ForEachSegment(path, [&](std::string_view segment) {
    segments.emplace_back(segment);
    return true;
  });
  return segments;
}

// The segments of a request path as views into it (no copies): at most kMaxSegments; a path
// with more matches no route (no route is declared that deep).
constexpr std::size_t kMaxSegments = 32;
// The views point into the path given to SplitViews, so that text must outlive them. Only the
// first `size` items are meaningful.
struct PathViews {
  std::array<std::string_view, kMaxSegments> items;
  std::size_t size = 0;
  bool too_deep = false;
};

PathViews SplitViews(std::string_view path) {
  PathViews out;
  ForEachSegment(path, [&](std::string_view segment) {
    // Exactly 32 segments still fit; it is the 33rd that sets the flag and ends the walk.
    if (out.size == kMaxSegments) {
      out.too_deep = true;
      return false;
    }
    out.items[out.size++] = segment;
    return true;
  });
  return out;
}

// The length check makes "{}" a literal segment, as it has no name to bind.
bool IsParam(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  std::string out;
  // One extra byte for the leading slash a path may lack: "category/x/" becomes "/category/x".
  out.reserve(path.size() + 1);
  ForEachSegment(path, [&](std::string_view segment) {
    out += '/';
    out += segment;
    return true;
  });
  return out.empty() ? std::string("/") : out;
}

Group& Group::Use(Middleware m) {
  middleware_.push_back(std::move(m));
  return *this;
}

Group& Group::Nest(std::string name) {
  return state_->NewGroup(this, std::move(name));
}

void Group::Raw(RouteMeta meta, Handler handler, RouteDoc doc) {
  Add(meta, std::move(handler), std::move(doc));
}

std::vector<Middleware> Group::Chain() const {
  // The parent's middleware comes first, recursively, so the outermost group wraps the inner ones.
  std::vector<Middleware> chain = parent_ ? parent_->Chain() : std::vector<Middleware>{};
  chain.insert(chain.end(), middleware_.begin(), middleware_.end());
  return chain;
}

void Group::Add(RouteMeta meta, Handler handler, RouteDoc doc) {
  Route route;
  route.meta = meta;
  // Find compares methods exactly, so callers must pass the method in upper case.
  route.method = Upper(meta.method);
  route.segments = SplitPath(meta.path);
  route.handler = std::move(handler);
  route.doc = std::move(doc);
  route.group = this;
  for (const Route& other : state_->routes) {
    // Segments are compared as written, parameter names included: "/a/{id}" and "/a/{key}" are
    // both kept, and Find then picks the one declared first.
    if (other.method == route.method && other.segments == route.segments) {
      spdlog::error("route {} {} is declared twice; the first declaration stays", route.method,
                    meta.path);
      return;
    }
  }
  state_->routes.push_back(std::move(route));
}

Router::Router() : state_(std::make_unique<detail::RouterState>()) {
  state_->NewGroup(nullptr, "root");
}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Group& Router::Root() {
  return *state_->groups.front();
}

void Router::Seal() {
  // Assigns rather than appends, so sealing again rebuilds the chains without duplicates.
  for (Route& route : state_->routes) route.chain = route.group->Chain();
}

const std::deque<Route>& Router::routes() const {
  return state_->routes;
}

void Router::Describe(const std::function<void(const Route&, RouteDoc&)>& describe) {
  for (Route& route : state_->routes) describe(route, route.doc);
}

void Router::SetIntroduction(std::string introduction) {
  state_->introduction = std::move(introduction);
}

const std::string& Router::introduction() const {
  return state_->introduction;
}

// Literal segments win over parameters: of several matching routes the one with the fewest
// parameter segments is taken.
std::optional<RouteMatch> Router::Find(std::string_view method, std::string_view path) const {
  const PathViews segments = SplitViews(path);
  if (segments.too_deep) return std::nullopt;
  const Route* best = nullptr;
  std::size_t best_params = 0;
  for (const Route& route : state_->routes) {
    if (route.method != method || route.segments.size() != segments.size) continue;
    bool matched = true;
    std::size_t params = 0;
    for (std::size_t i = 0; i < segments.size && matched; ++i) {
      const bool param = IsParam(route.segments[i]);
      params += param ? 1 : 0;
      matched = param || route.segments[i] == segments.items[i];
    }
    // The strict comparison keeps the earlier declaration on a tie. For "/users/me", the route
    // "/users/me" scores 0 and beats "/users/{id}", which scores 1, in either order of
    // declaration.
    if (matched && (best == nullptr || params < best_params)) {
      best = &route;
      best_params = params;
    }
  }
  if (best == nullptr) return std::nullopt;
  RouteMatch match;
  match.route = best;
  for (std::size_t i = 0; i < segments.size; ++i) {
    if (IsParam(best->segments[i])) {
      // Drops the braces: "{id}" has 4 characters, so substr(1, 2) gives "id". The value is
      // copied, so the match does not depend on the request path staying alive.
      match.params.emplace_back(best->segments[i].substr(1, best->segments[i].size() - 2),
                                std::string(segments.items[i]));
    }
  }
  return match;
}

namespace {

// Walks the chain by recursion: each middleware receives a callback that runs the next step, and
// one that does not call it ends the request there, before the handler.
struct ChainRun {
  const Route& route;
  const fw::Ctx& ctx;
  bool preflight;

  void Step(std::size_t i) const {
    if (i < route.chain.size()) {
      // The callback captures `this`, a temporary that RunChain keeps only until Step returns, so
      // middleware must call it before returning and not store it for later.
      route.chain[i](ctx, [this, i] { Step(i + 1); });
    } else if (!preflight) {
      route.handler(ctx);
    }
  }
};

}  // namespace

// With `preflight` set, the middleware runs in full order but the handler is left out.
void RunChain(const Route& route, const fw::Ctx& ctx, bool preflight) {
  ChainRun{route, ctx, preflight}.Step(0);
}

}  // namespace fw::http
