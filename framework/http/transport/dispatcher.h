// The application side of a request, on its fiber: the operations endpoints, a mounted folder's
// static files, a preflight routed by the method it asks about, then the route's chain. A
// failure that escapes the chain as an exception answers 500 here.
#pragma once

#include <functional>
#include <string>

#include "framework/core/request.h"
#include "framework/http/router.h"
#include "framework/http/transport/shared.h"

namespace fw::http::transport {

class Dispatcher {
 public:
  // `metrics` renders /metrics (every loop's figures).
  Dispatcher(const Shared& shared, std::function<std::string()> metrics)
      : shared_(shared), metrics_(std::move(metrics)) {}

  // Answers `state`'s request into its response; `route` is the route it matched, if any.
  void Handle(RequestState& state, const Route*& route) const;

 private:
  void Answer(RequestState& state, const fw::http::Route*& route) const;

  const Shared& shared_;
  std::function<std::string()> metrics_;
};

}  // namespace fw::http::transport
