#include "framework/http/transport/connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "framework/core/text.h"
#include "framework/http/transport/dispatcher.h"
#include "framework/http/transport/operations.h"

namespace fw::http::transport {

Conn::Conn(LoopServer& server, int fd, std::string peer, std::string address, AddressShare* share)
    : server_(server),
      socket_{.fd = fd, .peer = std::move(peer), .address = std::move(address), .share = share},
      reader_(server.shared.request_bounds) {
  hook_.owner = this;
  write_hook_.owner = this;
}

Conn::~Conn() {
  if (ex_) {
    const std::size_t held = ex_->body.capacity() + ex_->state.request.body.capacity() +
                             ex_->state.response.body.capacity();
    if (held >= kTrimThreshold) server_.Released(held);
  }
  server_.waiting.Remove(hook_);
  server_.writing.Remove(write_hook_);
  if (socket_.handle >= 0) server_.loop.Unwatch(socket_.handle, socket_.fd);
  if (socket_.fd >= 0) ::close(socket_.fd);
  server_.budget.Give(charged_, socket_.share);
  server_.shared.addresses.Leave(socket_.address, socket_.share);
  server_.shared.open.fetch_sub(1);
  server_.connections.fetch_sub(1, std::memory_order_relaxed);
}

bool Conn::Watch() {
  socket_.handle = server_.loop.Watch(socket_.fd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
  if (socket_.handle < 0) return false;
  WaitForRequest();
  return true;
}

void Conn::Close() {
  if (phase_ == Phase::kRunning) {
    answer_.close_after = true;
    return;
  }
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  server_.waiting.Remove(hook_);
  server_.writing.Remove(write_hook_);
  server_.conns.erase(this);
  // Destroyed at the end of the turn: events of this turn may still name it.
  server_.loop.Defer(*this);
}

void Conn::OnEvents(std::uint32_t events) {
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) socket_.readable = true;
  if ((events & (EPOLLHUP | EPOLLERR)) != 0) socket_.peer_gone = true;
  switch (phase_) {
    case Phase::kWaiting:
      if (socket_.readable) ReadRequest();
      break;
    case Phase::kWriting:
      if ((events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0) Write();
      break;
    case Phase::kDraining:
      if (socket_.readable) Drain();
      break;
    case Phase::kRunning:
    case Phase::kClosed:
      break;  // read once the answer is out
  }
}

void Conn::RunDeferred() {
  if (phase_ == Phase::kClosed) {
    delete this;
    return;
  }
  if (phase_ == Phase::kWaiting) ReadRequest();
}

void Conn::Run() {
  const Route* route = nullptr;
  server_.dispatcher.Handle(ex_->state, route);
  Serialize();
  Record(route);
}

void Conn::Finished() {
  server_.running.fetch_sub(1, std::memory_order_relaxed);
  server_.shared.addresses.StopRunning(socket_.share);
  phase_ = Phase::kWaiting;
  if (answer_.close_after && socket_.peer_gone) {
    Close();
    return;
  }
  SendAnswer();
}

void Conn::WaitForRequest() {
  phase_ = Phase::kWaiting;
  server_.waiting.Append(hook_, server_.loop.now());
}

void Conn::TakeExchange() {
  if (!ex_) ex_ = server_.TakeExchange();
}

void Conn::GiveExchangeBack() {
  if (ex_ && pending_.empty() && reader_.message_bytes() == 0) {
    server_.GiveExchange(std::move(ex_));
  }
}

void Conn::ResetMessage() {
  if (ex_) ex_->state.Recycle();
  reader_.Reset();
}

void Conn::ReadRequest() {
  for (;;) {
    if (!pending_.empty()) {
      TakeExchange();
      const std::size_t used = Feed(pending_.data(), pending_.size());
      pending_.erase(0, used);
      if (reader_.complete() || reader_.refusal() != 0) break;
      if (!pending_.empty()) break;  // the parser wants no more of these (an upgrade)
      continue;
    }
    if (!socket_.readable) return;
    const ssize_t n = ::recv(socket_.fd, server_.scratch.data(), server_.scratch.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        socket_.readable = false;
        return;
      }
      Close();
      return;
    }
    if (n == 0) {  // the client is done (mid-request or between requests): nothing to answer
      Close();
      return;
    }
    const auto size = static_cast<std::size_t>(n);
    if (size < server_.scratch.size()) socket_.readable = false;  // drained: the next edge says
    if (!Charge(size)) {
      Refuse(503, "too many request bytes are held");
      return;
    }
    TakeExchange();
    const std::size_t used = Feed(server_.scratch.data(), size);
    if (used < size) pending_.append(server_.scratch.data() + used, size - used);
    if (reader_.complete() || reader_.refusal() != 0) break;
    if (used < size) break;
  }
  if (reader_.refusal() != 0) {
    Refuse(reader_.refusal(), reader_.refusal_what());
    return;
  }
  if (reader_.complete()) StartRequest();
}

std::size_t Conn::Feed(const char* data, std::size_t size) {
  const std::size_t used = reader_.Feed(ex_->state.request, data, size);
  if (reader_.TakeContinue()) {
    // The client waits for a go-ahead before it sends the body.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    [[maybe_unused]] const auto sent =
        ::send(socket_.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return used;
}

void Conn::StartRequest() {
  server_.waiting.Remove(hook_);
  answer_.started = Clock::now();
  Request& request = ex_->state.request;
  if (!reader_.Finish(request, socket_.peer)) {
    Refuse(400, "malformed request target");
    return;
  }
  std::string id = request.headers.Get("X-Request-Id");
  if (id.size() > 128) id.resize(128);
  request.request_id = id.empty() ? server_.NextRequestId() : std::move(id);
  answer_.keep_alive = reader_.keep_alive();
  answer_.http10 = reader_.http10();
  answer_.head = reader_.head();
  if (server_.shared.stopping.load()) {
    answer_.close_after = true;
    Plain(503, "Service Unavailable: the server is stopping");
    return;
  }
  // Liveness and readiness answer here, on the loop's own stack, even when every fiber is
  // taken; readiness from the last result of the background probe.
  if (const auto probe = ProbeAnswer(server_.shared, request)) {
    Plain(probe->first, probe->second);
    return;
  }
  if (server_.loop.busy_fibers() >=
      static_cast<std::size_t>(std::max(server_.shared.options.max_in_flight, 1))) {
    Plain(503, "Service Unavailable: too many requests are running");
    return;
  }
  // A running request holds what it reads and makes: one address runs only so many at once.
  if (!server_.shared.addresses.StartRunning(socket_.share)) {
    Plain(503, "Service Unavailable: too many requests of this address are running");
    return;
  }
  phase_ = Phase::kRunning;
  server_.running.fetch_add(1, std::memory_order_relaxed);
  if (!server_.loop.Spawn(this)) {
    server_.running.fetch_sub(1, std::memory_order_relaxed);
    server_.shared.addresses.StopRunning(socket_.share);
    phase_ = Phase::kWaiting;
    Plain(503, "Service Unavailable: no memory for another request");
  }
}

void Conn::Plain(int status, std::string body) {
  ex_->state.response.status = status;
  ex_->state.response.content_type = "text/plain; charset=utf-8";
  ex_->state.response.body = std::move(body);
  Serialize();
  Record(nullptr);
  SendAnswer();
}

void Conn::Refuse(int status, const std::string& what) {
  server_.waiting.Remove(hook_);
  TakeExchange();
  const std::string body = fmt::format(
      "{}: {}", Reason(status),
      status == 413
          ? fmt::format("the request body exceeds {} bytes", server_.shared.options.body_limit)
          : what);
  server_.metrics.Record(nullptr, std::nullopt, status, 0);
  spdlog::info("request refused: {} {}", status, LogText(what));
  ex_->head = ClosingAnswer(status, body);
  ex_->body.clear();
  answer_.sent = 0;
  answer_.close_after = true;
  answer_.refusing = true;
  Write();
}

void Conn::Serialize() {
  Response& response = ex_->state.response;
  if (server_.shared.stopping.load() || !answer_.keep_alive) answer_.close_after = true;
  std::string content_type = response.content_type;
  if (content_type.empty()) content_type = response.headers.Get("Content-Type");
  ex_->head.clear();
  WriteHead(ex_->head,
            AnswerHead{.status = response.status <= 0 ? 200 : response.status,
                       .fields = &response.headers,
                       .content_type = content_type,
                       .request_id = ex_->state.request.request_id,
                       .date = server_.Date(),
                       .content_length = response.body.size(),
                       .connection = answer_.close_after ? AnswerHead::Connection::kClose
                                     : answer_.http10    ? AnswerHead::Connection::kKeepAlive
                                                         : AnswerHead::Connection::kUnsaid});
  // The answer's body goes out as it is; the buffer that went out last time becomes the
  // next answer's, so one connection keeps reusing two buffers.
  ex_->body.clear();
  if (!answer_.head) ex_->body.swap(response.body);
  answer_.sent = 0;
}

void Conn::Record(const Route* route) {
  const Response& response = ex_->state.response;
  const int status = response.status <= 0 ? 200 : response.status;
  const double seconds = std::chrono::duration<double>(Clock::now() - answer_.started).count();
  if (!IsOperationsPath(ex_->state.request.path)) {
    if (route != nullptr || status != 200) {
      server_.metrics.Record(route, response.envelope_code, status, seconds);
    }
  }
  if (spdlog::should_log(spdlog::level::info)) {
    spdlog::info("{} {} {} code={} {:.2f}ms id={}", LogText(ex_->state.request.method),
                 LogText(ex_->state.request.path), status,
                 response.envelope_code ? std::to_string(*response.envelope_code) : "-",
                 seconds * 1e3, LogText(ex_->state.request.request_id));
  }
}

bool Conn::Charge(std::size_t bytes) {
  if (!server_.budget.Take(bytes, socket_.share)) return false;
  charged_ += bytes;
  return true;
}

void Conn::Uncharge(std::size_t bytes) {
  bytes = std::min(bytes, charged_);
  server_.budget.Give(bytes, socket_.share);
  charged_ -= bytes;
}

// After the answer is made: the request's bytes go back to the budget, the answer's are taken
// from it until the whole answer is out (a client that does not read its answers holds them:
// their buffer stays whole until then), and the next request follows.
void Conn::SendAnswer() {
  const std::size_t request_body = ex_->state.request.body.size();
  Uncharge(reader_.message_bytes());
  ResetMessage();
  if (request_body >= kTrimThreshold) server_.Released(request_body);  // freed with it
  const std::size_t answer = ex_->head.size() + ex_->body.size();
  if (!Charge(answer)) {
    if (answer >= kTrimThreshold) server_.Released(answer);
    Refuse(503, "too many answer bytes are held");
    return;
  }
  answer_.charged = answer;
  Write();
}

void Conn::Write() {
  while (true) {
    const std::size_t total = ex_->head.size() + ex_->body.size();
    if (answer_.sent >= total) break;
    iovec parts[2];
    int count = 0;
    if (answer_.sent < ex_->head.size()) {
      parts[count++] = {ex_->head.data() + answer_.sent, ex_->head.size() - answer_.sent};
      if (!ex_->body.empty()) parts[count++] = {ex_->body.data(), ex_->body.size()};
    } else {
      const std::size_t at = answer_.sent - ex_->head.size();
      parts[count++] = {ex_->body.data() + at, ex_->body.size() - at};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(socket_.fd, &message, MSG_NOSIGNAL);
    if (n > 0) {
      answer_.sent += static_cast<std::size_t>(n);
      answer_.since_stall += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The rest on EPOLLOUT; a client that stops reading is closed once the write stall
      // bound passes without progress.
      if (phase_ != Phase::kWriting || answer_.since_stall > 0) {
        server_.writing.Append(write_hook_, server_.loop.now());
      }
      answer_.since_stall = 0;
      phase_ = Phase::kWriting;
      return;
    }
    phase_ = Phase::kWaiting;
    Close();
    return;
  }
  server_.writing.Remove(write_hook_);
  answer_.since_stall = 0;
  answer_.sent = 0;
  // The answer's buffer is freed or reused from here: its bytes go back to the budget (not
  // before, though the socket took most of them: the buffer stays whole until the end).
  Uncharge(answer_.charged);
  answer_.charged = 0;
  ClearKeeping(ex_->head, kKeptHeadCapacity);
  if (const std::size_t freed = ClearKeeping(ex_->body, kKeptBodyCapacity);
      freed >= kTrimThreshold) {
    server_.Released(freed);
  }
  if (answer_.refusing) {
    // No more requests from this connection: stop sending, read what still comes, then close.
    ::shutdown(socket_.fd, SHUT_WR);
    phase_ = Phase::kDraining;
    pending_.clear();
    Drain();
    return;
  }
  if (answer_.close_after || socket_.peer_gone) {
    phase_ = Phase::kWaiting;
    Close();
    return;
  }
  WaitForRequest();
  GiveExchangeBack();
  if (server_.stop_begun && Idle()) {
    Close();
    return;
  }
  if (!pending_.empty() || socket_.readable) server_.loop.Defer(*this);
}

void Conn::Drain() {
  for (;;) {
    const ssize_t n = ::recv(socket_.fd, server_.scratch.data(), server_.scratch.size(), 0);
    if (n > 0) {
      drained_ += static_cast<std::size_t>(n);
      if (drained_ >= server_.shared.options.drain_limit) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket_.readable = false;
      // Bounded in time too: the sweep closes it once the read timeout passes (counted from
      // the refusal, however the client trickles).
      if (!hook_.linked) server_.waiting.Append(hook_, server_.loop.now());
      return;
    }
    break;  // the client closed (or failed): done
  }
  Close();
}

}  // namespace fw::http::transport
