// The transport-independent view of one HTTP exchange, and the request-scoped values that the
// middleware chain sets. The transport fills `Request`; the chain fills the rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/error.h"

namespace fw {

// Header list with case-insensitive names; keeps the order and repeated names. Cleared for the
// next request of a connection it keeps its fields' texts as spare room, so filling it again
// with names and values of similar length allocates nothing.
class Headers {
 public:
  void Add(std::string_view name, std::string_view value) {
    auto& field = Emplace();
    field.first.assign(name);
    field.second.assign(value);
  }
  // A new empty field at the end (the transport appends to it while a header arrives in
  // pieces).
  std::pair<std::string, std::string>& Emplace() {
    if (size_ == items_.size()) items_.emplace_back();
    auto& field = items_[size_++];
    field.first.clear();
    field.second.clear();
    return field;
  }
  // Replaces every value of `name` by one.
  void Set(std::string_view name, std::string_view value);
  // The first value of `name`, or empty text when absent.
  [[nodiscard]] std::string Get(std::string_view name) const;
  [[nodiscard]] bool Has(std::string_view name) const;
  [[nodiscard]] std::span<const std::pair<std::string, std::string>> items() const {
    return {items_.data(), size_};
  }
  // No fields.
  void Clear();

 private:
  std::vector<std::pair<std::string, std::string>> items_;  // the first size_ are the fields
  std::size_t size_ = 0;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// One file part of a multipart form.
struct UploadFile {
  std::string field;         // form field name
  std::string filename;      // name the client gave
  std::string content_type;  // as the client declared it
  std::string data;          // the bytes
};

struct Request {
  std::string method;     // upper case: GET, POST, ...
  std::string path;       // percent-decoded path without the query string
  std::string raw_path;   // the same path as sent, still percent-encoded
  std::string raw_query;  // the query string as sent, without "?"
  Headers headers;
  std::string body;
  std::string remote_address;
  std::string request_id;  // from X-Request-Id, or generated
  // Parameters merged from path, query and body (later sources win: path < query < body).
  // Query and form values are JSON strings (a repeated key becomes an array); a JSON body keeps
  // its own types. Empty object when there are none.
  nlohmann::json params = nlohmann::json::object();
  std::vector<UploadFile> files;
  // Set when the body could not be parsed in the form its content type announces; binding then
  // answers with a validation failure.
  std::optional<std::string> body_error;
};

struct Response {
  int status = 0;  // 0: nobody set one (sent as 200)
  Headers headers;
  std::string content_type;
  std::string body;
  // The envelope's code, set by the response middleware when it writes one (metrics, access
  // log); empty for plain-text answers.
  std::optional<int> envelope_code;
};

// Writes the envelope's `data` (one JSON value) at the end of the response body. A handler sets
// one that owns its answer; the response middleware calls it when it writes the envelope, so
// the answer goes from the typed record straight into the body.
using DataWriter = std::move_only_function<void(std::string& out) const>;

// Numbers a request read from Redis for its cached reads, once.
struct CacheGenerations {
  enum class State : std::uint8_t {
    kUnread,  // not read yet
    kRead,    // `values` holds them, in the order of the keys asked for
    kFailed,  // Redis did not answer this request: its reads go without the cache
  };
  State state = State::kUnread;
  std::vector<std::int64_t> values;
  void Set(std::vector<std::int64_t> read) {
    values = std::move(read);
    state = State::kRead;
  }
  void Clear() {
    values.clear();
    state = State::kUnread;
  }
};

// Everything one request carries through the chain. Owned by the request runner; every Ctx of
// the request points to it.
struct RequestState {
  // Empties it for the next request of the same connection, keeping the room its texts and
  // lists took (up to a bound), so a connection's requests reuse one set of buffers.
  void Recycle();

  Request request;
  Response response;
  // Context values.
  std::int64_t id = 0;   // caller id from the token (0 for guests)
  std::string role;      // "guest", "user", "author" or "admin"
  std::string jti;       // token id
  std::string language;  // resolved language tag
  // Generations of cached data (the catalogue's) as Redis held them when this request read
  // them: in the round trip of its token check on the routes that list cached data, else by the
  // first list that needs them; read at most once per request, and not at all by a request
  // that lists nothing cached.
  CacheGenerations generations;
  // This request's reads are to see every write the database cluster committed before them
  // (with database.default.causalReads "signedIn"; "all" makes every read so, "off" none). The
  // application says so: for a signed-in caller, and while it reads what is kept and served to
  // every caller, such as the catalogue's totals and first pages. The database layer reads
  // nothing else of the request to decide.
  bool causal = false;
  // Time this request has spent in the database so far (waiting for a connection, for the
  // server, for rows): all of it together is bounded by the database's wait bound.
  std::chrono::steady_clock::duration database_time{};
  // Outcome of the handler.
  std::optional<Error> error;
  DataWriter result;       // the response record, when the handler gave one (else data is null)
  std::string route_path;  // the declared path that matched (for metrics)
};

}  // namespace fw
