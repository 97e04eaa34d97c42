// The transport: body limits, a full queue and its bounds, graceful stop and the operations
// endpoints.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/http/frame.h"

namespace frame_test {
namespace {

using test_support::HttpResponse;
using test_support::TestServer;

fw::http::ServerOptions SmallOptions() {
  fw::http::ServerOptions options;
  options.io_threads = 1;
  options.workers = 2;
  options.body_limit = 1024;
  return options;
}

TEST(TransportTest, OversizeBodiesGet413) {
  Fixture fx;
  TestServer server(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server.started());
  const auto client = server.Client();
  const std::string at_limit(1024, 'x');
  auto res = client.Send("POST", "/echo?name=n&channel=1", at_limit, "text/plain");
  EXPECT_EQ(res.json["code"], 0) << res.body;

  // Just over the limit and far beyond it alike: refused from the announced length.
  for (const std::size_t size : {1025, 1024 * 1024}) {
    res = client.Send("POST", "/echo", std::string(size, 'x'), "text/plain");
    EXPECT_EQ(res.status, 413) << size << " " << res.error;
    EXPECT_TRUE(res.Header("Content-Type").starts_with("text/plain"));
    EXPECT_NE(res.body.find("1024"), std::string::npos);
  }
  // And the server goes on serving.
  EXPECT_EQ(client.Get("/outcome").json["code"], 0);
}

// Collects answers of requests sent from other threads.
class Answers {
 public:
  void Add(const HttpResponse& res) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(res.status);
    changed_.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return statuses_.size() >= n; });
  }
  std::vector<long> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<long> statuses_;
};

TEST(TransportTest, FullQueueAnswers503AtOnce) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.workers = 1;
  options.queue_limit = 1;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();

  // The only worker blocks in the first request.
  auto first = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));

  // Of three more, one waits in the queue and two are turned away while the worker is busy.
  Answers answers;
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] { answers.Add(client.Get("/outcome")); });
  }
  ASSERT_TRUE(answers.WaitFor(2));
  const auto turned_away = answers.statuses();
  EXPECT_EQ(turned_away, (std::vector<long>{503, 503}));

  fx.gate.Open();
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(first.get().status, 200);
  const auto all = answers.statuses();
  EXPECT_EQ(std::count(all.begin(), all.end(), 200), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), 503), 2);
}

TEST(TransportTest, StopLetsRequestsInFlightFinish) {
  Fixture fx;
  auto server = std::make_unique<TestServer>(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server->started());
  const auto client = server->Client();
  auto pending = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));

  auto stopping = std::async(std::launch::async, [&] { server->server().Stop(); });
  fx.gate.Open();
  stopping.get();
  const auto res = pending.get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.json["data"]["released"], true);
  // Stopped: nobody listens any more.
  EXPECT_EQ(client.Get("/outcome").status, 0);
}

TEST(TransportTest, InlineRequestsKeepOverloadLivenessAndStopAsWithWorkers) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.workers = 1;
  options.queue_limit = 1;
  options.inline_handlers = 1;
  auto server = std::make_unique<TestServer>(BuildRouter(fx), options);
  ASSERT_TRUE(server->started());
  const auto client = server->Client();

  // One request blocks its I/O thread, the next the only worker, a third waits in the queue.
  auto inline_one = std::async(std::launch::async, [&] { return client.Get("/block"); });
  auto worker_one = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(2));
  auto queued = std::async(std::launch::async, [&] { return client.Get("/outcome"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client.Get("/outcome").status, 503);  // at once: nothing more may wait
  EXPECT_EQ(client.Get("/livez").status, 200);    // an I/O thread is still free

  auto stopping = std::async(std::launch::async, [&] { server->server().Stop(); });
  fx.gate.Open();
  stopping.get();
  EXPECT_EQ(inline_one.get().json["data"]["released"], true);
  EXPECT_EQ(worker_one.get().json["data"]["released"], true);
  EXPECT_EQ(queued.get().status, 200);
}

TEST(TransportTest, StartFailsWhenTheAddressIsTaken) {
  Fixture fx;
  TestServer first(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(first.started());
  fw::http::ServerOptions options = SmallOptions();
  options.address = "127.0.0.1:" + std::to_string(first.port());
  fw::http::Server second(options, BuildRouter(fx));
  const auto started = second.Start();
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().What().find("cannot listen"), std::string::npos);
}

class OperationsTest : public FrameTest {};

// Polls `path` until it answers `status` (bounded); every answer must come at once.
bool AnswersWithin(const test_support::HttpClient& client, const char* path, long status,
                   std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    const auto asked = std::chrono::steady_clock::now();
    const long got = client.Get(path).status;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    if (got == status) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(OperationsTest, LivenessAndReadiness) {
  const auto client = Client();
  auto res = client.Get("/livez");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "ok");

  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.ready = [&fx] { return fx.ready.load(); };
  options.ready_interval_ms = 20;
  options.ready_timeout_ms = 200;
  TestServer probed(BuildRouter(fx), options);
  EXPECT_TRUE(AnswersWithin(probed.Client(), "/readyz", 200, std::chrono::seconds(2)));
  fx.ready = false;
  EXPECT_TRUE(AnswersWithin(probed.Client(), "/readyz", 503, std::chrono::seconds(2)));
}

TEST_F(OperationsTest, ReadinessAnswersAtOnceWhileTheProbeHangsAndWorkersAreBusy) {
  Fixture fx;
  Gate probe_gate;
  fw::http::ServerOptions options = SmallOptions();
  options.workers = 1;
  options.ready_interval_ms = 20;
  options.ready_timeout_ms = 200;
  std::atomic<bool> hang{false};
  options.ready = [&] {
    if (hang.load()) probe_gate.Enter();
    return true;
  };
  TestServer probed(BuildRouter(fx), options);
  const auto client = probed.Client();
  EXPECT_TRUE(AnswersWithin(client, "/readyz", 200, std::chrono::seconds(2)));
  // The only worker is blocked and the probe hangs (a frozen database): /readyz still
  // answers at once, and says "not ready" once the last good probe is too old.
  auto blocked = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));
  hang = true;
  ASSERT_TRUE(probe_gate.WaitEntered(1));
  EXPECT_TRUE(AnswersWithin(client, "/readyz", 503, std::chrono::seconds(2)));
  EXPECT_EQ(client.Get("/readyz").body, "not ready");
  hang = false;
  probe_gate.Open();
  fx.gate.Open();
  EXPECT_EQ(blocked.get().status, 200);
  EXPECT_TRUE(AnswersWithin(client, "/readyz", 200, std::chrono::seconds(2)));
}

TEST(TransportTest, RequestsThatWaitedTooLongForAWorkerAnswer503) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.workers = 1;
  options.queue_timeout_ms = 200;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();
  auto first = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));
  auto late = std::async(std::launch::async, [&] { return client.Get("/outcome"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fx.gate.Open();
  EXPECT_EQ(first.get().status, 200);
  const auto res = late.get();
  EXPECT_EQ(res.status, 503);
  EXPECT_NE(res.body.find("waited too long"), std::string::npos) << res.body;
  EXPECT_EQ(client.Get("/outcome").status, 200);
}

TEST(TransportTest, BodyBytesWaitingForWorkersAreBounded) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.workers = 1;
  options.queue_bytes_limit = 1500;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();
  auto first = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));
  const std::string body(1000, 'x');
  auto waiting = std::async(std::launch::async, [&] {
    return client.Send("POST", "/echo?name=n&channel=1", body, "text/plain");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A second such body would hold more than the bound while the first still waits.
  const auto refused = client.Send("POST", "/echo?name=n&channel=1", body, "text/plain");
  EXPECT_EQ(refused.status, 503);
  fx.gate.Open();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(waiting.get().json["code"], 0);
  EXPECT_EQ(client.Send("POST", "/echo?name=n&channel=1", body, "text/plain").json["code"], 0);
}

TEST_F(OperationsTest, MetricsCountByRouteMethodAndCode) {
  const auto client = Client();
  (void)client.Get("/outcome?case=coded");
  (void)client.Get("/item/1");
  (void)client.Get("/nowhere");
  const auto res = client.Get("/metrics");
  EXPECT_EQ(res.status, 200);
  const std::string& text = res.body;
  for (const char* line : {
           R"(http_requests_total{route="/outcome",method="GET",code="7"} )",
           R"(http_requests_total{route="/item/{id}",method="GET",code="0"} )",
           R"(http_requests_total{route="unmatched",method="",code="http_404"} )",
           "# TYPE http_request_duration_seconds histogram",
           R"(http_request_duration_seconds_bucket{route="/item/{id}",method="GET",le="+Inf"} )",
           R"(http_request_duration_seconds_count{route="/item/{id}",method="GET"} )",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(OperationsTest, ApiDocumentDescribesTheDeclarations) {
  const auto res = Client().Get("/api.json");
  ASSERT_EQ(res.status, 200);
  const auto& doc = res.json;
  ASSERT_TRUE(doc.is_object()) << res.body;
  EXPECT_EQ(doc["openapi"].get<std::string>().substr(0, 2), "3.");

  const auto& item = doc["paths"]["/item/{id}"]["get"];
  EXPECT_EQ(item["tags"], nlohmann::json::array({"Test/Item"}));
  EXPECT_EQ(item["summary"], "按编号获取");
  ASSERT_TRUE(item["parameters"].is_array());
  EXPECT_EQ(item["parameters"][0]["name"], "id");
  EXPECT_EQ(item["parameters"][0]["in"], "path");
  EXPECT_EQ(item["parameters"][1]["name"], "source");
  EXPECT_EQ(item["parameters"][1]["in"], "query");
  const auto& item_data =
      item["responses"]["200"]["content"]["application/json"]["schema"]["properties"]["data"];
  EXPECT_EQ(item_data["properties"]["id"]["type"], "integer");

  const auto& echo =
      doc["paths"]["/echo"]["post"]["requestBody"]["content"]["application/json"]["schema"];
  EXPECT_EQ(echo["required"], nlohmann::json::array({"name", "channel"}));
  EXPECT_EQ(echo["properties"]["ids"]["type"], "array");
  EXPECT_EQ(echo["properties"]["name"]["description"], "名称");

  const auto& upload = doc["paths"]["/upload"]["post"]["requestBody"]["content"];
  EXPECT_EQ(upload["multipart/form-data"]["schema"]["properties"]["file"]["format"], "binary");
  EXPECT_TRUE(doc["paths"]["/guarded"].contains("get"));
  EXPECT_FALSE(doc["paths"].contains("/livez"));
}

}  // namespace
}  // namespace frame_test
