// bench_server: the HTTP frame under load. Serves two routes on one transport:
//   GET /chain?name=wrk&page=2  through the whole chain (language, response envelope, CORS,
//                               binding and validation, a trivial controller);
//   GET /bare                   answered by its handler directly, with no middleware.
// The difference between their rates is the cost of the chain.
//
// usage: bench_server PORT [LOOPS]   (LOOPS 0 or absent: one per core)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include <pthread.h>
#include <spdlog/spdlog.h>

#include "framework/http/router.h"
#include "framework/http/server.h"
#include "internal/middleware/cors.h"
#include "internal/middleware/language.h"
#include "internal/middleware/response.h"

namespace {

using fw::http::Field;

struct ChainReq {
  static constexpr fw::http::RouteMeta kMeta{"/chain", "get", "Bench", "整条链"};
  std::string name;
  int page = 0;
  static auto Fields() {
    return std::tuple{Field("name", &ChainReq::name, "required", "名称"),
                      Field("page", &ChainReq::page, "required", "页码")};
  }
};
struct ChainRes {
  std::string name;
  int page = 0;
  static auto Fields() {
    return std::tuple{Field("name", &ChainRes::name, "", "名称"),
                      Field("page", &ChainRes::page, "", "页码")};
  }
};

class Controller {
 public:
  fw::Result<ChainRes> Chain(const fw::Ctx&, const ChainReq& req) const {
    return ChainRes{req.name, req.page};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_server PORT [LOOPS]\n");
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  spdlog::set_level(spdlog::level::warn);  // no access log under load

  const Controller controller;
  fw::http::Router router;
  router.Root().Raw({"/bare", "get", "Bench", "无中间件"}, [](const fw::Ctx& ctx) {
    fw::Response& response = ctx.request()->response;
    response.content_type = "application/json";
    response.body = R"({"code":0,"message":"ok","data":{"name":"wrk","page":2}})";
  });
  fw::http::Group& chained = router.Root().Nest("public");
  chained.Use(middleware::Language()).Use(middleware::Response()).Use(middleware::Cors());
  chained.Bind(controller, &Controller::Chain);

  fw::http::ServerOptions options;
  options.address = std::string("127.0.0.1:") + argv[1];
  if (argc > 2) options.loops = std::atoi(argv[2]);
  fw::http::Server server(options, std::move(router));
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "bench_server: %s\n", started.error().What().c_str());
    return 1;
  }
  std::printf("bench_server listening on %d\n", server.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  server.Stop();
  return 0;
}
