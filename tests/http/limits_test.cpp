// Hostile and oversized requests: framing errors and oversize bodies get an answer at once,
// JSON nesting is bounded, client text in log lines cannot start a line of its own, open files
// running out never stops the server from accepting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "framework/core/text.h"
#include "framework/http/request_builder.h"
#include "tests/http/frame.h"
#include "tests/http/raw_connection.h"

namespace frame_test {
namespace {

using test_support::TestServer;
using Clock = std::chrono::steady_clock;

// The small body limit lets a few short chunks exceed it. Tests that need larger bodies or a
// connection limit change their own copy of these options.
fw::http::ServerOptions SmallOptions() {
  fw::http::ServerOptions options;
  options.loops = 1;
  options.body_limit = 1024;
  return options;
}

// Without a CRLF, find() gives npos and the whole text is returned, so an empty answer yields an
// empty status line and fails the comparison.
std::string StatusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

TEST(LimitsTest, FramingErrorsAndOversizeBodiesAreAnsweredAtOnce) {
  Fixture fx;
  TestServer server(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server.started());
  // Chunk sizes are hexadecimal: 200 is 512 bytes. Two chunks fill the limit of 1024 exactly and
  // the third, making 1536, goes over it.
  const std::string chunk = "200\r\n" + std::string(0x200, 'x') + "\r\n";
  // The 150 fields take only 1540 bytes together, far less than the single 20000-byte value of
  // another case, so it is their number that gets refused.
  const std::string many_fields = [] {
    std::string fields;
    for (int i = 0; i < 150; ++i) fields += "X-F" + std::to_string(i) + ": v\r\n";
    return fields;
  }();
  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
  };
  // Some requests carry a complete GET /outcome behind the broken part. A server that resumed
  // parsing there would send a second status line, which the loop below looks for.
  const std::vector<Case> cases = {
      // The body is never sent: the answer comes from the headers alone.
      {"declared body over the limit",
       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\nContent-Length: "
       "1000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      // The body is not finished: the answer comes once it outgrows the limit.
      {"chunked body over the limit",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk +
           chunk,
       "HTTP/1.1 413 Payload Too Large"},
      {"request target too long", "GET /echo?q=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"header value too long",
       "GET /livez HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"too many header fields", "GET /livez HTTP/1.1\r\nHost: t\r\n" + many_fields + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"unknown method", "BREW /livez HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      {"broken content length", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 12x\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      // A proxy in front may frame this request otherwise than the server would (smuggling).
      {"white space before a header's colon",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding : "
       "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"not HTTP at all", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
       "HTTP/1.1 501 Not Implemented"},
      // Lenient forms a proxy in front may read otherwise (RFC 9112 sections 5.2, 2.2, 7.1):
      // refused, and nothing pipelined behind them is answered.
      {"obs-fold in Transfer-Encoding",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:\r\n chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\nGET /outcome HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"obs-fold in Content-Length",
       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length:\r\n 2\r\n\r\nhi",
       "HTTP/1.1 400 Bad Request"},
      {"obs-fold in any header", "GET /livez HTTP/1.1\r\nHost: t\r\nX-A: a\r\n\tb\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"white space before the first header", "GET /livez HTTP/1.1\r\n Host: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"bare LF line ends", "GET /livez HTTP/1.1\nHost: t\n\n", "HTTP/1.1 400 Bad Request"},
      {"one bare LF in the head", "GET /livez HTTP/1.1\r\nHost: t\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunk not followed by CRLF",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhelloXX0\r\n\r\nGET /outcome HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"chunk size line ending in a bare LF",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"obs-fold in a trailer",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\nX-T: a\r\n b\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs its own connection, as the server is expected to close it after refusing.
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Write(c.request));
    // Taken after the write, so only the wait for the answer is measured. The bound below equals
    // the time given to Read(), so an answer that used up the whole wait fails.
    const auto started = Clock::now();
    const std::string answer = connection.Read(std::chrono::milliseconds(3000));
    EXPECT_EQ(StatusLine(answer), c.status_line) << answer.substr(0, 200);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    // After a framing error the start of the next request is unknown, and after an unread body its
    // bytes are still to come, so the connection cannot be used again.
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    // The search starts at 1 to skip the status line at the very beginning of the answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer";
  }
  // After all the refusals the same server still handles an ordinary request.
  EXPECT_EQ(server.Client().Get("/outcome").json["code"], 0);
}

// The strict framing keeps every form RFC 9112 allows: empty lines before a request line, white
// space inside a header line, chunk extensions and trailer fields, a body split anywhere.
TEST(LimitsTest, StrictFramingAcceptsWhatTheGrammarAllows) {
  Fixture fx;
  TestServer server(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server.started());
  // The chunked request carries "abc" and "de", with an extension on each size line and a trailer
  // field after the last chunk. In the last request the body is the four bytes CR LF LF LF: line
  // ends that are refused in the head are plain data here.
  const std::vector<std::string> requests = {
      "\r\nGET /livez HTTP/1.1\r\nHost: t\r\n\r\n",
      "GET /livez HTTP/1.1\r\nHost:  t \t\r\nX-Spaced: a b\tc\r\n\r\n",
      "POST /echo?channel=1 HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
      "Transfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2 ; x\r\nde\r\n0\r\nX-Trailer: "
      "t\r\n\r\n",
      "POST /echo?channel=1&name=n HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\n\r\n\n\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    // Each request goes out whole and then one byte at a time, so the parser has to keep its state
    // across reads, even between a CR and its LF.
    for (const std::size_t piece : {request.size(), std::size_t{1}}) {
      RawConnection connection(server.port());
      for (std::size_t at = 0; at < request.size(); at += piece) {
        ASSERT_TRUE(connection.Write(request.substr(at, piece)));
        // Without a pause the kernel could hand many of the small writes to the server in one
        // read, and the splits would go untested.
        if (piece == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      EXPECT_EQ(StatusLine(connection.Read(std::chrono::milliseconds(500))), "HTTP/1.1 200 OK");
    }
  }
}

TEST(LimitsTest, ARefusedRequestIsAnsweredAfterTheOneBeforeIt) {
  Fixture fx;
  TestServer server(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server.started());
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // Both requests go out in one write. The second can be refused from its headers alone, since
  // 5000 is over the limit of 1024, yet its answer has to queue behind the first one's.
  ASSERT_TRUE(
      connection.Write("GET /outcome HTTP/1.1\r\nHost: t\r\n\r\n"
                       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n"));
  const std::string answer = connection.Read(std::chrono::milliseconds(3000));
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  const auto second = answer.find("HTTP/1.1 413");
  EXPECT_NE(second, std::string::npos) << answer;
  // Checked before the order: a missing text gives npos, and the comparison below would then fail
  // without telling why.
  EXPECT_NE(answer.find("\"code\":0"), std::string::npos);
  EXPECT_LT(answer.find("\"code\":0"), second);
}

TEST(LimitsTest, DeeplyNestedJsonIsAValidationFailure) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  // The deepest body is 200021 bytes. Under the limit of SmallOptions() it would be refused for
  // its size, before its nesting mattered.
  options.body_limit = 1024 * 1024;
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  const auto client = server.Client();
  // The brackets sit inside the object of the body, so the text is one level deeper than the
  // number: 65 levels for 64. The largest depths would endanger the stack of a parser that
  // recursed once per level.
  for (const int depth : {64, 65, 10000, 100000}) {
    SCOPED_TRACE(depth);
    const std::string body =
        R"({"channel":1,"name":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const auto res = client.Send("POST", "/echo", body, "application/json");
    // The failure is reported by the code in the JSON body; the HTTP status stays 200.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.json["code"], 51) << res.body.substr(0, 200);
  }
  // Brackets inside strings are text, not nesting.
  const auto res =
      client.Send("POST", "/echo", R"({"channel":1,"name":")" + std::string(200, '[') + "\"}",
                  "application/json");
  EXPECT_EQ(res.json["code"], 0) << res.body.substr(0, 200);
  // The server is still alive after the deepest bodies.
  EXPECT_EQ(client.Get("/outcome").json["code"], 0);
}

TEST(LimitsTest, JsonDepthCountsEveryLevelOutsideStrings) {
  struct Case {
    const char* text;
    std::size_t limit;
    bool within;
  };
  // In the first text the object, the array, the inner object and the inner array make four
  // levels, so it fits 4 but not 3. Depth is the highest level reached, not a total: three [[]] in
  // a row need only 2. An escaped quote does not end a string, but the quote after an escaped
  // backslash does, so the three brackets behind it count. Unclosed brackets count as well, and
  // empty text fits a limit of 0.
  const std::vector<Case> cases = {
      {R"({"a":[1,{"b":[]}]})", 4, true}, {R"({"a":[1,{"b":[]}]})", 3, false},
      {R"({"a":"[[[[[[[["})", 1, true},   {R"({"a":"\"[[[["})", 1, true},
      {R"([[]],[[]],[[]])", 2, true},     {"[[[", 2, false},
      {R"({"a":"\\"}[[[)", 1, false},     {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::http::JsonDepthWithin(c.text, c.limit), c.within) << c.text << " " << c.limit;
  }
}

TEST(LimitsTest, ClientTextInLogLinesIsEscaped) {
  // Backslashes are doubled so that a typed \n cannot be mistaken for an escaped line end. Valid
  // UTF-8 passes, except the line separator U+2028 (e2 80 a8), which some viewers show as a new
  // line. The last text is given its length because a NUL would otherwise cut it short.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/user/login", "/user/login"},
      {"/a\nforged line", "/a\\nforged line"},
      {"/a\r\x1b[31m", "/a\\r\\x1b[31m"},
      {"back\\slash", "back\\\\slash"},
      {"分类", "分类"},
      {"bad\xff\xfeutf8", "bad\\xff\\xfeutf8"},
      {"hidden\xe2\x80\xa8sep", "hidden\\xe2\\x80\\xa8sep"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(fw::LogText(text), logged);

  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto logger = spdlog::default_logger();
  // The logger's list of sinks has no lock of its own, so it is changed before the server starts
  // and changed back after the block with the server has ended.
  logger->sinks().push_back(sink);
  const auto level = logger->level();
  // Lowers the threshold so that lines of level info reach the sink; the previous level is put
  // back below.
  logger->set_level(spdlog::level::info);
  {
    Fixture fx;
    TestServer server(BuildRouter(fx), SmallOptions());
    ASSERT_TRUE(server.started());
    (void)server.Client().Get("/nowhere%0A[info]%20forged%0D");
    (void)server.Client().Get("/outcome?case=throw", {{"X-Request-Id", "id\x01x"}});
  }
  logger->set_level(level);
  // Removes the sink pushed above, which is still the last in the list. The shared pointer keeps
  // it alive for reading.
  logger->sinks().pop_back();
  bool seen = false;
  // The sink holds the last 64 lines as formatted, each with its line end, which is stripped
  // before the search for control characters.
  for (const std::string& line : sink->last_formatted()) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    EXPECT_EQ(text.find_first_of("\r\n\x01"), std::string_view::npos) << line;
    // The request had %0A, %20 and %0D, so this match shows that the path was decoded first and
    // escaped afterwards. Without a match the loop could pass simply because the line was never
    // logged.
    if (text.find("/nowhere\\n[info] forged\\r") != std::string_view::npos) seen = true;
  }
  EXPECT_TRUE(seen);
}

// Restores the process's open-file limit when the test ends, however it ends.
class FileLimitGuard {
 public:
  FileLimitGuard() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~FileLimitGuard() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  // A copy would restore the limit a second time, at the end of its own life.
  FileLimitGuard(const FileLimitGuard&) = delete;
  FileLimitGuard& operator=(const FileLimitGuard&) = delete;
  // Lowers only the soft limit. The hard limit stays as saved, so the destructor may raise the
  // soft one again without privileges.
  bool Lower(rlim_t limit) {
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }

 private:
  rlimit saved_{};
};

// Probes each number from 0 to 65535: F_GETFD fails on a descriptor that is not open and changes
// nothing on one that is.
int OpenFiles() {
  int count = 0;
  for (int fd = 0; fd < 65536; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// Polls every 100 ms until an answer is 200; a failed request is simply tried again. The deadline
// is checked before each attempt, so the last one may end after it.
bool LivezAnswersWithin(const TestServer& server, std::chrono::seconds bound) {
  const auto until = Clock::now() + bound;
  while (Clock::now() < until) {
    if (server.Client().Get("/livez").status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(LimitsTest, AcceptingResumesAfterOpenFilesRanOut) {
  Fixture fx;
  TestServer server(BuildRouter(fx), SmallOptions());
  ASSERT_TRUE(server.started());
  {
    // The inner scope gives the process its old limit back before the final checks, which need
    // descriptors of their own.
    FileLimitGuard guard;
    // Client and server share this process, so an accepted connection takes two descriptors. The
    // 200 spare ones therefore last for about 100 connections: more than the 50 expected below,
    // and well short of the 400 the loop would try.
    ASSERT_TRUE(guard.Lower(static_cast<rlim_t>(OpenFiles() + 200)));
    // Idle connections until this process (client and server alike) has no file left.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 400; ++i) {
      auto connection = std::make_unique<RawConnection>(server.port());
      // A failed connection is the sign that the descriptors have run out, and ends the loop
      // early.
      if (!connection->connected()) break;
      idle.push_back(std::move(connection));
    }
    EXPECT_GT(idle.size(), 50u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server's accepts fail
    // Closes the client ends; the server's descriptors come free as it notices, which is why the
    // check below polls.
    idle.clear();
  }
  EXPECT_TRUE(LivezAnswersWithin(server, std::chrono::seconds(10)));
  EXPECT_EQ(server.Client().Get("/outcome").json["code"], 0);
}

TEST(LimitsTest, ConnectionsBeyondTheLimitWaitUntilOthersClose) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.max_connections = 20;
  options.max_connections_per_address = 0;  // every client here comes from one address
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  // Gives the server time to accept all 20, so that the next connection is the one beyond the
  // limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RawConnection waiting(server.port());
  // The kernel completes the handshake before the server accepts, so connecting and writing
  // succeed although no place is free.
  ASSERT_TRUE(waiting.connected());  // in the listen backlog
  ASSERT_TRUE(waiting.Write("GET /livez HTTP/1.1\r\nHost: t\r\n\r\n"));
  // Silence is expected while all places are taken. A much longer wait could see an answer,
  // because the server also makes room by itself, as the next test expects.
  EXPECT_EQ(waiting.Read(std::chrono::milliseconds(500)), "");
  // Frees one place; the request already sent must then be answered without being sent again.
  idle.front()->Close();
  EXPECT_EQ(StatusLine(waiting.Read(std::chrono::milliseconds(3000))), "HTTP/1.1 200 OK");
}

// At the connection limit, with a client waiting in the listen backlog, the connections that
// have waited longest for a request (idle ones, one that sends its request slowly) are closed
// to make room, while one that keeps sending requests is not: the waiting client is answered
// long before the read timeout (60 s) would free a place.
TEST(LimitsTest, AtTheLimitTheConnectionsWaitingLongestMakeRoom) {
  Fixture fx;
  fw::http::ServerOptions options = SmallOptions();
  options.max_connections = 20;
  options.max_connections_per_address = 0;  // every client here comes from one address
  TestServer server(BuildRouter(fx), options);
  ASSERT_TRUE(server.started());
  RawConnection slow(server.port());  // the first: it has waited longest
  // The blank line that ends the headers is left out, so this request stays unfinished for the
  // whole test.
  ASSERT_TRUE(slow.Write("GET /livez HTTP/1.1\r\nHost: t\r\n"));
  std::vector<std::unique_ptr<RawConnection>> idle;
  // With the slow connection and the busy one started below, these 18 fill the limit: 1 + 18 + 1 =
  // 20.
  for (int i = 0; i < 18; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> busy_answers{0}, busy_failures{0};
  // Keeps one connection in steady use. If the server closed it, a write would fail or no status
  // line would arrive, and the round would count as a failure.
  std::thread busy([&] {
    RawConnection connection(server.port());
    while (!stop.load()) {
      const bool answered =
          connection.Write("GET /livez HTTP/1.1\r\nHost: t\r\n\r\n") &&
          StatusLine(connection.Read(std::chrono::milliseconds(100))) == "HTTP/1.1 200 OK";
      // The conditional yields one of the two counters itself, not a copy, so the increment lands
      // on the chosen one.
      ++(answered ? busy_answers : busy_failures);
    }
  });
  // Lets the busy thread connect and take the last place before the next client arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RawConnection waiting(server.port());  // in the listen backlog
  ASSERT_TRUE(waiting.Write("GET /livez HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(StatusLine(waiting.Read(std::chrono::milliseconds(10000))), "HTTP/1.1 200 OK");
  // Having sent part of a request does not protect a connection: it is still waiting for a
  // complete one, and has waited longest.
  EXPECT_TRUE(slow.ClosedWithin(std::chrono::milliseconds(1000)));
  stop.store(true);
  // The thread uses the counters and the server, so it has to end before the totals are read and
  // the server is destroyed.
  busy.join();
  // Without a single answer the check for zero failures would prove little.
  EXPECT_GT(busy_answers.load(), 0);
  EXPECT_EQ(busy_failures.load(), 0);
}

}  // namespace
}  // namespace frame_test
