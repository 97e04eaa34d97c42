// The transport: RESTinio reads requests on the I/O threads; a bounded worker pool runs the
// route's whole chain and answers from the worker thread. Everything that touches RESTinio
// stays in this translation unit.
//
// Body sizes: a body over `body_limit` is answered HTTP 413 (plain text) once read. RESTinio
// itself is given a hard cap of kBodyHardCapFactor times that limit; a body beyond the hard cap
// (announced by Content-Length or streamed chunk by chunk) makes RESTinio close the connection
// without an answer, so that no client can make the server buffer any amount of data.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <restinio/all.hpp>
#include <restinio/helpers/file_upload.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include "framework/core/text.h"
#include "framework/http/metrics.h"
#include "framework/http/openapi.h"
#include "framework/http/server.h"

namespace fw::http {
namespace {

using Clock = std::chrono::steady_clock;
using Traits = restinio::default_traits_t;
using HttpServer = restinio::http_server_t<Traits>;

// ---- Text helpers ---------------------------------------------------------------------------

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `plus_is_space` for query strings and forms. A broken escape stays as sent.
std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string_view TrimView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Adds `value` under `key`; a repeated key collects its values into an array.
void AddParam(nlohmann::json& params, const std::string& key, nlohmann::json value) {
  auto found = params.find(key);
  if (found == params.end()) {
    params[key] = std::move(value);
  } else if (found->is_array()) {
    found->push_back(std::move(value));
  } else {
    nlohmann::json list = nlohmann::json::array({std::move(*found), std::move(value)});
    *found = std::move(list);
  }
}

// "a=1&b=x+y&a=2" into {"a":["1","2"],"b":"x y"}.
nlohmann::json ParseUrlEncoded(std::string_view text) {
  nlohmann::json params = nlohmann::json::object();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    // "ids[]=1&ids[]=2" is the usual spelling of a list in forms.
    if (key.size() > 2 && key.ends_with("[]")) key.resize(key.size() - 2);
    if (key.empty()) continue;
    AddParam(params, key, std::move(value));
  }
  return params;
}

void Merge(nlohmann::json& into, nlohmann::json from) {
  for (auto& [key, value] : from.items()) into[key] = std::move(value);
}

std::string_view Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// ---- Worker pool ----------------------------------------------------------------------------

// A fixed set of threads and a bounded queue of jobs waiting for them.
class WorkerPool {
 public:
  WorkerPool(int threads, int queue_limit)
      : limit_(static_cast<std::size_t>(std::max(queue_limit, 0))) {
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
  }
  ~WorkerPool() { Shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the queue is full or the pool is shutting down.
  bool TryPost(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= limit_) return false;
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

  // Drops the jobs still waiting, lets running jobs finish and joins the threads.
  void Shutdown() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// ---- The server -----------------------------------------------------------------------------

struct Server::Impl {
  Impl(ServerOptions opts, Router r)
      : options(std::move(opts)), router(std::move(r)), metrics((router.Seal(), router)) {
    openapi = OpenApiDocument(router).dump(-1, ' ', false,
                                           nlohmann::ordered_json::error_handler_t::replace);
    std::random_device random;
    id_prefix = fmt::format("{:08x}", random());
  }

  ServerOptions options;
  Router router;
  Metrics metrics;
  std::string openapi;
  std::string id_prefix;
  std::atomic<std::uint64_t> next_id{0};

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<HttpServer> server;
  std::vector<std::thread> io_threads;
  std::unique_ptr<WorkerPool> pool;
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};

  // Answers handed to RESTinio whose writing has not finished yet.
  std::mutex flight_mutex;
  std::condition_variable flight_done;
  int in_flight = 0;

  std::mutex stop_mutex;
  std::condition_variable stopped_cv;
  bool started = false;
  bool stopped = false;

  std::string NewRequestId() {
    return fmt::format("{}-{:012x}", id_prefix, next_id.fetch_add(1, std::memory_order_relaxed));
  }

  void Enter() {
    std::lock_guard lock(flight_mutex);
    ++in_flight;
  }
  void Leave() {
    std::lock_guard lock(flight_mutex);
    if (--in_flight == 0) flight_done.notify_all();
  }

  restinio::request_handling_status_t OnRequest(const restinio::request_handle_t& req);
  void Handle(const restinio::request_handle_t& req, std::string request_id,
              Clock::time_point start);
  void Fill(const restinio::request_handle_t& req, Request& request, std::string request_id);
  void ParseParams(const restinio::request_handle_t& req, Request& request,
                   const RouteMatch& match);
  void Operations(RequestState& state);
  void Send(const restinio::request_handle_t& req, RequestState& state, const Route* route,
            Clock::time_point start);
  void SendPlain(const restinio::request_handle_t& req, int status, std::string body,
                 const std::string& request_id, Clock::time_point start);
};

namespace {

bool IsOperationsPath(std::string_view path) {
  return path == "/livez" || path == "/readyz" || path == "/metrics" || path == "/api.json";
}

std::string IncomingRequestId(const restinio::request_handle_t& req) {
  const auto value = req->header().opt_value_of("X-Request-Id");
  if (!value || value->empty()) return {};
  return std::string(value->substr(0, 128));
}

}  // namespace

restinio::request_handling_status_t Server::Impl::OnRequest(const restinio::request_handle_t& req) {
  const auto start = Clock::now();
  std::string request_id = IncomingRequestId(req);
  if (request_id.empty()) request_id = NewRequestId();

  if (stopping.load()) {
    SendPlain(req, 503, "Service Unavailable: the server is stopping", request_id, start);
    return restinio::request_accepted();
  }
  if (req->body().size() > options.body_limit) {
    SendPlain(
        req, 413,
        fmt::format("Payload Too Large: the request body exceeds {} bytes", options.body_limit),
        request_id, start);
    return restinio::request_accepted();
  }
  // Liveness is answered here, so it holds even when every worker is busy.
  if (req->header().method() == restinio::http_method_get() && req->header().path() == "/livez") {
    SendPlain(req, 200, "ok", request_id, start);
    return restinio::request_accepted();
  }
  Enter();
  const bool queued = pool->TryPost([this, req, request_id, start] {
    try {
      Handle(req, request_id, start);
    } catch (const std::exception& e) {
      // Only reached when answering itself failed (the connection is gone).
      spdlog::warn("answering request failed: {}", e.what());
    }
    Leave();
  });
  if (!queued) {
    Leave();
    SendPlain(req, 503, "Service Unavailable: too many requests are waiting", request_id, start);
  }
  return restinio::request_accepted();
}

void Server::Impl::Fill(const restinio::request_handle_t& req, Request& request,
                        std::string request_id) {
  const auto& header = req->header();
  request.method = Upper(header.method().c_str());
  request.path = PercentDecode(header.path(), false);
  request.raw_query = std::string(header.query());
  header.for_each_field([&](const restinio::http_header_field_t& field) {
    request.headers.Add(field.name(), field.value());
  });
  request.body = req->body();
  const auto& endpoint = req->remote_endpoint();
  request.remote_address = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
  request.request_id = std::move(request_id);
}

// Parameters by source, later sources winning: path, then query, then body.
void Server::Impl::ParseParams(const restinio::request_handle_t& req, Request& request,
                               const RouteMatch& match) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [name, value] : match.params) params[name] = value;  // already decoded
  Merge(params, ParseUrlEncoded(request.raw_query));

  const std::string content_type = request.headers.Get("Content-Type");
  const std::string media =
      Lower(TrimView(std::string_view(content_type)
                         .substr(0, std::min(content_type.find(';'), content_type.size()))));
  const std::string_view body = request.body;

  if (media == "application/json" || media.ends_with("+json") ||
      (media.empty() && TrimView(body).starts_with("{"))) {
    if (!TrimView(body).empty()) {
      auto parsed = nlohmann::json::parse(body, nullptr, false);
      if (parsed.is_discarded()) {
        request.body_error = "malformed JSON";
      } else if (parsed.is_object()) {
        Merge(params, std::move(parsed));
      }
    }
  } else if (media == "application/x-www-form-urlencoded") {
    Merge(params, ParseUrlEncoded(body));
  } else if (media == "multipart/form-data") {
    namespace mp = restinio::multipart_body;
    namespace hfp = restinio::http_field_parsers;
    nlohmann::json fields = nlohmann::json::object();
    const auto result = mp::enumerate_parts(
        *req,
        [&](mp::parsed_part_t part) {
          const auto disposition =
              part.fields.opt_value_of(restinio::http_field::content_disposition);
          if (!disposition) return mp::handling_result_t::continue_enumeration;
          const auto parsed = hfp::content_disposition_value_t::try_parse(*disposition);
          if (!parsed) return mp::handling_result_t::continue_enumeration;
          const auto name = hfp::find_first(parsed->parameters, "name");
          if (!name) return mp::handling_result_t::continue_enumeration;
          const auto filename_star = hfp::find_first(parsed->parameters, "filename*");
          const auto filename = hfp::find_first(parsed->parameters, "filename");
          if (filename_star || filename) {
            UploadFile file;
            file.field = std::string(name->data(), name->size());
            const auto chosen = filename_star ? *filename_star : *filename;
            file.filename = std::string(chosen.data(), chosen.size());
            if (const auto type = part.fields.opt_value_of(restinio::http_field::content_type)) {
              file.content_type = std::string(*type);
            }
            file.data = std::string(part.body);
            request.files.push_back(std::move(file));
          } else {
            AddParam(fields, std::string(name->data(), name->size()), std::string(part.body));
          }
          return mp::handling_result_t::continue_enumeration;
        },
        "multipart", "form-data");
    if (!result) {
      request.body_error = "malformed multipart form";
    } else {
      Merge(params, std::move(fields));
    }
  }
  request.params = std::move(params);
}

void Server::Impl::Operations(RequestState& state) {
  Response& response = state.response;
  const std::string& path = state.request.path;
  response.content_type = "text/plain; charset=utf-8";
  if (state.request.method != "GET") {
    response.status = 404;
    response.body = "Not Found";
  } else if (path == "/readyz") {
    const bool ready = !options.ready || options.ready();
    response.status = ready ? 200 : 503;
    response.body = ready ? "ready" : "not ready";
  } else if (path == "/metrics") {
    response.status = 200;
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    response.body = metrics.Render();
  } else if (path == "/api.json") {
    response.status = 200;
    response.content_type = "application/json";
    response.body = openapi;
  } else {
    response.status = 200;
    response.body = "ok";
  }
}

void Server::Impl::Handle(const restinio::request_handle_t& req, std::string request_id,
                          Clock::time_point start) {
  RequestState state;
  const Route* route = nullptr;
  try {
    Fill(req, state.request, std::move(request_id));
    if (IsOperationsPath(state.request.path)) {
      Operations(state);
    } else {
      // A preflight is routed by the method it asks about.
      const bool preflight = state.request.method == "OPTIONS";
      std::string method = state.request.method;
      if (preflight) {
        const std::string asked = state.request.headers.Get("Access-Control-Request-Method");
        if (!asked.empty()) method = Upper(TrimView(asked));
      }
      const auto match = router.Find(method, state.request.path);
      if (!match) {
        state.response.status = 404;
        state.response.content_type = "text/plain; charset=utf-8";
        state.response.body = "Not Found";
      } else {
        route = match->route;
        state.route_path = route->meta.path;
        ParseParams(req, state.request, *match);
        const fw::Ctx ctx(options.database, &state);
        RunChain(*route, ctx, preflight);
      }
    }
  } catch (const std::exception& e) {
    // Headers set so far (CORS) stay; the body describes the failure.
    state.response.status = 500;
    state.response.content_type = "text/plain; charset=utf-8";
    state.response.body = fmt::format("Internal Server Error: {}", e.what());
    state.response.envelope_code.reset();
    spdlog::error("request {} {} failed: {}", state.request.method, state.request.path, e.what());
  } catch (...) {
    state.response.status = 500;
    state.response.content_type = "text/plain; charset=utf-8";
    state.response.body = "Internal Server Error: unknown exception";
    state.response.envelope_code.reset();
    spdlog::error("request {} {} failed: unknown exception", state.request.method,
                  state.request.path);
  }
  Send(req, state, route, start);
}

void Server::Impl::Send(const restinio::request_handle_t& req, RequestState& state,
                        const Route* route, Clock::time_point start) {
  Response& response = state.response;
  const int status = response.status <= 0 ? 200 : response.status;
  auto builder = req->create_response(
      restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                   std::string(Reason(status))});
  for (const auto& [name, value] : response.headers.items()) {
    if (EqualsIgnoreCase(name, "Content-Type") || EqualsIgnoreCase(name, "Content-Length")) {
      continue;
    }
    builder.append_header(name, value);
  }
  std::string content_type = response.content_type;
  if (content_type.empty()) content_type = response.headers.Get("Content-Type");
  if (!content_type.empty())
    builder.append_header(restinio::http_field::content_type, content_type);
  builder.append_header("X-Request-Id", state.request.request_id);
  if (stopping.load()) builder.connection_close();
  builder.set_body(std::move(response.body));
  Enter();
  builder.done([this](const asio::error_code&) { Leave(); });

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!IsOperationsPath(state.request.path)) {
    metrics.Record(route, response.envelope_code, status, seconds);
  }
  if (spdlog::should_log(spdlog::level::info)) {
    spdlog::info("{} {} {} code={} {:.2f}ms id={}", state.request.method, state.request.path,
                 status, response.envelope_code ? std::to_string(*response.envelope_code) : "-",
                 seconds * 1e3, state.request.request_id);
  }
}

void Server::Impl::SendPlain(const restinio::request_handle_t& req, int status, std::string body,
                             const std::string& request_id, Clock::time_point start) {
  auto builder = req->create_response(
      restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                   std::string(Reason(status))});
  builder.append_header(restinio::http_field::content_type, "text/plain; charset=utf-8");
  builder.append_header("X-Request-Id", request_id);
  if (status == 503 && stopping.load()) builder.connection_close();
  builder.set_body(std::move(body));
  Enter();
  builder.done([this](const asio::error_code&) { Leave(); });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string path(req->header().path());
  if (status != 200) metrics.Record(nullptr, std::nullopt, status, seconds);
  spdlog::info("{} {} {} code=- {:.2f}ms id={}", req->header().method().c_str(), path, status,
               seconds * 1e3, request_id);
}

// ---- Public face ----------------------------------------------------------------------------

Server::Server(ServerOptions options, Router router)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router))) {}

Server::~Server() {
  Stop();
}

int Server::port() const {
  return impl_->port.load();
}

fw::Status Server::Start() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.stop_mutex);
    if (impl.started) return Fail(Error::Internal("the http server is already started"));
    impl.started = true;
  }
  const std::string& address = impl.options.address;
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  std::string host = address.substr(0, colon);
  int port = 0;
  try {
    port = std::stoi(address.substr(colon + 1));
  } catch (const std::exception&) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  if (port < 0 || port > 65535) return Fail(Error::Internal("server port out of range"));
  if (host.empty()) host = "0.0.0.0";

  const std::uint64_t hard_cap = static_cast<std::uint64_t>(impl.options.body_limit) *
                                 static_cast<std::uint64_t>(kBodyHardCapFactor);
  try {
    restinio::server_settings_t<Traits> settings;
    settings.address(host)
        .port(static_cast<std::uint16_t>(port))
        .request_handler(
            [&impl](const restinio::request_handle_t& req) { return impl.OnRequest(req); })
        .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(hard_cap))
        // Requests may wait for a worker; RESTinio must not give up on them first.
        .handle_request_timeout(
            std::chrono::seconds(std::max(120, impl.options.shutdown_grace_s + 60)))
        .concurrent_accepts_count(static_cast<std::size_t>(std::max(impl.options.io_threads, 1)))
        .acceptor_post_bind_hook([&impl](asio::ip::tcp::acceptor& acceptor) {
          impl.port.store(acceptor.local_endpoint().port());
        });
    impl.server =
        std::make_unique<HttpServer>(restinio::external_io_context(impl.io), std::move(settings));
  } catch (const std::exception& e) {
    return Fail(Error::Internal(std::string("http server settings: ") + e.what()));
  }

  impl.pool = std::make_unique<WorkerPool>(impl.options.workers, impl.options.queue_limit);
  impl.work.emplace(asio::make_work_guard(impl.io));
  for (int i = 0; i < std::max(impl.options.io_threads, 1); ++i) {
    impl.io_threads.emplace_back([&impl] { impl.io.run(); });
  }

  std::promise<std::string> opened;
  auto opened_future = opened.get_future();
  impl.server->open_async([&opened]() noexcept { opened.set_value({}); },
                          [&opened](std::exception_ptr error) noexcept {
                            try {
                              std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                              opened.set_value(e.what()[0] ? e.what() : "unknown error");
                            } catch (...) {
                              opened.set_value("unknown error");
                            }
                          });
  const std::string failure = opened_future.get();
  if (!failure.empty()) {
    Stop();
    return Fail(Error::Internal("http server cannot listen on " + address + ": " + failure));
  }
  return Ok();
}

void Server::Stop() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  if (!impl.started || impl.stopped) return;
  impl.stopping.store(true);

  // 1. No new connections.
  if (impl.server) {
    std::promise<void> closed;
    auto closed_future = closed.get_future();
    impl.server->close_async([&closed]() noexcept { closed.set_value(); },
                             [&closed](std::exception_ptr) noexcept { closed.set_value(); });
    closed_future.wait_for(std::chrono::seconds(5));
  }
  // 2. Requests in flight finish and their answers are written, within the grace period.
  {
    std::unique_lock flight(impl.flight_mutex);
    impl.flight_done.wait_for(flight, std::chrono::seconds(impl.options.shutdown_grace_s),
                              [&impl] { return impl.in_flight == 0; });
  }
  // 3. The threads.
  if (impl.pool) impl.pool->Shutdown();
  impl.work.reset();
  impl.io.stop();
  for (std::thread& t : impl.io_threads) {
    if (t.joinable()) t.join();
  }
  impl.io_threads.clear();
  impl.stopped = true;
  impl.stopped_cv.notify_all();
}

void Server::Wait() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  impl.stopped_cv.wait(lock, [&impl] { return !impl.started || impl.stopped; });
}

}  // namespace fw::http
