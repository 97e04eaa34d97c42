// The transport: body limits, the bound on requests in flight, waiting requests that hold no
// thread, the bytes budget, graceful stop and the operations endpoints.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/http/frame.h"
#include "tests/http/raw_connection.h"

namespace frame_test {
namespace {

using test_support::HttpResponse;
using test_support::TestServer;

// One event loop: every request below shares one thread.
fw::http::ServerOptions SmallOptions() {
  fw::http::ServerOptions options;
  options.loops = 1;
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

TEST(TransportTest, RequestsBeyondTheInFlightBoundAnswer503AtOnce) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.max_in_flight = 1;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();

  // The only place is taken by a request that waits.
  auto first = std::async(std::launch::async, [&] { return client.Get("/block"); });
  ASSERT_TRUE(fx.gate.WaitEntered(1));

  // Nothing queues behind it: three more are turned away at once.
  Answers answers;
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] { answers.Add(client.Get("/outcome")); });
  }
  ASSERT_TRUE(answers.WaitFor(3));
  EXPECT_EQ(answers.statuses(), (std::vector<long>{503, 503, 503}));
  EXPECT_EQ(client.Get("/livez").status, 200);  // answered by the loop itself

  fx.gate.Open();
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(client.Get("/outcome").status, 200);
}

// The requests of one client address running at once are bounded on all loops together (each
// holds what it reads and the answer it makes): a further one from that address answers 503 at
// once, while another address's request runs; once one ends, the address runs another.
TEST(TransportTest, RequestsOfOneAddressRunningAtOnceAreBounded) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.loops = 2;
  options.max_in_flight_per_address = 2;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const std::string blocked = "GET /block HTTP/1.1\r\nHost: t\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> running;
  for (int i = 0; i < 2; ++i) {
    running.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1"));
    ASSERT_TRUE(running.back()->Write(blocked));
  }
  ASSERT_TRUE(fx.gate.WaitEntered(2));
  RawConnection third(server.port(), "127.0.0.1");
  ASSERT_TRUE(third.Write(blocked));
  const std::string refused = third.Read(std::chrono::milliseconds(1000));
  EXPECT_EQ(refused.substr(0, refused.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  RawConnection other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.Write(blocked));
  ASSERT_TRUE(fx.gate.WaitEntered(3));  // another address runs
  fx.gate.Open();
  for (auto& connection : running) {
    const std::string answer = connection->Read(std::chrono::milliseconds(1000));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(server.Client().Get("/outcome").status, 200);
}

// A request that waits (here at a gate; in the services for the database, Redis or a hash)
// parks its fiber: on one event loop, other requests are answered meanwhile.
TEST(TransportTest, AWaitingRequestHoldsNoThread) {
  Fixture fx;
  auto server = std::make_unique<TestServer>(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server->started());
  const auto client = server->Client();
  std::vector<std::future<test_support::HttpResponse>> blocked;
  for (int i = 0; i < 4; ++i) {
    blocked.push_back(std::async(std::launch::async, [&] { return client.Get("/block"); }));
  }
  ASSERT_TRUE(fx.gate.WaitEntered(4));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(client.Get("/outcome").json["code"], 0);

  auto stopping = std::async(std::launch::async, [&] { server->server().Stop(); });
  fx.gate.Open();
  stopping.get();
  for (auto& one : blocked) EXPECT_EQ(one.get().json["data"]["released"], true);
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

TEST_F(OperationsTest, ReadinessAnswersAtOnceWhileTheProbeHangsAndRequestsWait) {
  Fixture fx;
  Gate probe_gate;
  fw::http::ServerOptions options = SmallOptions();
  options.max_in_flight = 1;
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
  // The only place for a request is taken and the probe hangs (a frozen database): /readyz
  // still answers at once, and says "not ready" once the last good probe is too old.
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

// Bytes of a request count against the budget from its first byte: a client that sends its
// body slowly holds what it sent, and another request that would go beyond the budget is
// refused while the first is still arriving; once that one is answered its bytes are free.
TEST(TransportTest, RequestBytesCountFromTheirFirstByte) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.body_limit = 4096;
  options.queue_bytes_limit = 2000;
  options.queue_bytes_per_address = 2000;  // one address sends all: the whole budget is its share
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();
  const std::string head =
      "POST /echo?name=n&channel=1 HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
      "Content-Length: 1500\r\n\r\n";
  RawConnection slow(server.port());
  ASSERT_TRUE(slow.Write(head + std::string(1400, 'x')));  // 100 bytes still to come
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RawConnection second(server.port());
  ASSERT_TRUE(second.Write(head + std::string(1500, 'y')));
  const std::string refused = second.Read(std::chrono::milliseconds(3000));
  EXPECT_EQ(refused.substr(0, refused.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Connection: close"), std::string::npos);

  ASSERT_TRUE(slow.Write(std::string(100, 'x')));
  const std::string answered = slow.Read(std::chrono::milliseconds(1000));
  EXPECT_NE(answered.find("\"code\":0"), std::string::npos) << answered.substr(0, 200);
  EXPECT_EQ(client.Send("POST", "/echo?name=n&channel=1", std::string(1500, 'z'), "text/plain")
                .json["code"],
            0);
}

// A client that stops reading its answers holds a connection no longer than the write stall
// bound (not the read timeout): with its receive buffer full, the server's write stalls, and the
// connection is closed.
TEST(TransportTest, AClientThatDoesNotReadItsAnswersIsClosed) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.read_timeout_ms = 60000;
  options.write_stall_ms = 300;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  RawConnection client(server.port(), nullptr, 4096);
  ASSERT_TRUE(client.connected());
  constexpr int kRequests = 3000;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += "GET /api.json HTTP/1.1\r\nHost: t\r\n\r\n";
  ASSERT_TRUE(client.Write(requests));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // not reading meanwhile
  const std::string got = client.Read(std::chrono::milliseconds(2000));
  int answers = 0;
  for (std::size_t at = got.find("HTTP/1.1 200"); at != std::string::npos;
       at = got.find("HTTP/1.1 200", at + 1)) {
    ++answers;
  }
  EXPECT_GT(answers, 0);
  EXPECT_LT(answers, kRequests);  // closed before it had written them all
  EXPECT_EQ(server.Client().Get("/livez").status, 200);
}

std::string StatusOf(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

// Bytes of answers count against the budget until the client has taken them, each client
// address within its share: connections of one address that do not read their answers hold at
// most its share (further answers to it are refused with 503 and closed), another address is
// served meanwhile, and once the write stall bound has closed the stalled connection its bytes
// are free again. (The answers are larger than what the kernel takes into a loopback socket's
// send buffer, a few megabytes, so that most of each stays with the server.)
TEST(TransportTest, UnreadAnswersCountAgainstTheBudgetWithinTheAddressShare) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.queue_bytes_limit = 64 * 1024 * 1024;
  options.queue_bytes_per_address = 6 * 1000 * 1000;
  options.write_stall_ms = 3000;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const std::string request = "GET /outcome?case=big&bytes=8000000 HTTP/1.1\r\nHost: t\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> stalled;
  std::vector<std::string> statuses;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1", 4096));
    ASSERT_TRUE(stalled.back()->Write(request));
    // In order: each answer is made before the next request comes.
    ASSERT_FALSE(stalled.back()->Peek(64, std::chrono::milliseconds(2000)).empty());
  }
  for (const auto& connection : stalled) {
    statuses.push_back(StatusOf(connection->Peek(64, std::chrono::milliseconds(100))));
  }
  EXPECT_EQ(statuses[0], "HTTP/1.1 200 OK");
  for (std::size_t i = 1; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i], "HTTP/1.1 503 Service Unavailable") << i;
  }
  RawConnection other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.Write(request));
  const std::string served = other.Read(std::chrono::milliseconds(1000));
  EXPECT_EQ(StatusOf(served), "HTTP/1.1 200 OK");
  EXPECT_GT(served.size(), 8000000u);

  std::this_thread::sleep_for(std::chrono::milliseconds(3600));  // the stall bound passes
  RawConnection again(server.port(), "127.0.0.1");
  ASSERT_TRUE(again.Write(request));
  EXPECT_EQ(StatusOf(again.Read(std::chrono::milliseconds(1000))), "HTTP/1.1 200 OK");
}

// One client address holds at most its share of the request bytes: its second slow body is
// refused while another address's is answered, and the balancers' addresses have no share.
TEST(TransportTest, OneAddressHoldsNoMoreThanItsShareOfRequestBytes) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.body_limit = 4096;
  options.queue_bytes_limit = 8000;
  options.queue_bytes_per_address = 2000;
  options.unlimited_addresses = {"127.0.0.3"};
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const std::string head =
      "POST /echo?name=n&channel=1 HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
      "Content-Length: 1500\r\n\r\n";
  RawConnection slow(server.port(), "127.0.0.1");
  ASSERT_TRUE(slow.Write(head + std::string(1400, 'x')));  // 100 bytes still to come
  RawConnection balancer_slow(server.port(), "127.0.0.3");
  ASSERT_TRUE(balancer_slow.Write(head + std::string(1400, 'x')));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RawConnection same(server.port(), "127.0.0.1");
  ASSERT_TRUE(same.Write(head + std::string(1500, 'y')));
  EXPECT_EQ(StatusOf(same.Read(std::chrono::milliseconds(3000))),
            "HTTP/1.1 503 Service Unavailable");
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(from);
    RawConnection other(server.port(), from);
    ASSERT_TRUE(other.Write(head + std::string(1500, 'z')));
    const std::string answered = other.Read(std::chrono::milliseconds(1000));
    EXPECT_NE(answered.find("\"code\":0"), std::string::npos) << answered.substr(0, 200);
  }
  ASSERT_TRUE(slow.Write(std::string(100, 'x')));
  EXPECT_NE(slow.Read(std::chrono::milliseconds(1000)).find("\"code\":0"), std::string::npos);
}

// The connections of one address are bounded by a sixteenth of the connection limit too, below
// the configured per-address bound: a few addresses cannot take every place.
TEST(TransportTest, ConnectionsPerAddressScaleWithTheConnectionLimit) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.max_connections = 64;  // a sixteenth: 4
  options.max_connections_per_address = 256;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(held.back()->connected());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawConnection fifth(server.port());
  EXPECT_EQ(StatusOf(fifth.Read(std::chrono::milliseconds(2000))),
            "HTTP/1.1 503 Service Unavailable");
  RawConnection other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.Write("GET /livez HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(StatusOf(other.Read(std::chrono::milliseconds(1000))), "HTTP/1.1 200 OK");
}

// Connections of one client address are bounded; a further one is answered 503 and closed,
// while other addresses are served, and the balancers' addresses are not bounded at all.
TEST(TransportTest, ConnectionsPerAddressAreBounded) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.max_connections_per_address = 5;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(held.back()->connected());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawConnection sixth(server.port());
  ASSERT_TRUE(sixth.connected());
  const std::string answer = sixth.Read(std::chrono::milliseconds(2000));
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");

  RawConnection other(server.port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.Write("GET /livez HTTP/1.1\r\nHost: t\r\n\r\n"));
  const std::string served = other.Read(std::chrono::milliseconds(1000));
  EXPECT_EQ(served.substr(0, served.find("\r\n")), "HTTP/1.1 200 OK");

  held.front()->Close();  // a place of the first address is free again
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Client().Get("/livez").status, 200);

  options.unlimited_addresses = {"127.0.0.1"};
  TestServer balanced(BuildRouter(fx), options);
  std::vector<std::unique_ptr<RawConnection>> many;
  for (int i = 0; i < 8; ++i) many.push_back(std::make_unique<RawConnection>(balanced.port()));
  EXPECT_EQ(balanced.Client().Get("/livez").status, 200);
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
