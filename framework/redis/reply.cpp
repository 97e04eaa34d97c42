/*
 * Encodes commands and interprets what a server says about its role. Format and Command build the
 * same pointer-and-length view of the words: Format appends the encoded bytes to the caller's
 * buffer, while Command does a blocking exchange on a hiredis context and hands the caller
 * ownership of the reply.
 */
#include "framework/redis/reply.h"

namespace fw::redis {
namespace {

// The argument words of a command in hiredis's form: pointers and lengths.
struct Argv {
  // The pointers borrow from `words`, which must outlive this object unchanged; explicit lengths
  // let a word contain zero bytes.
  explicit Argv(const Words& words) {
    pointers.reserve(words.size());
    lengths.reserve(words.size());
    for (const auto& w : words) {
      pointers.push_back(w.data());
      lengths.push_back(w.size());
    }
  }
  [[nodiscard]] int count() const { return static_cast<int>(pointers.size()); }
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;
};

}  // namespace

fw::Error RedisError(const std::string& what) {
  return fw::Error::Internal("redis: " + what);
}

std::string_view Text(const redisReply& reply) {
  return {reply.str, reply.len};
}

void Format(const Words& words, std::string& out) {
  Argv argv(words);
  char* formatted = nullptr;
  const long long size =
      redisFormatCommandArgv(&formatted, argv.count(), argv.pointers.data(), argv.lengths.data());
  // A negative size means formatting failed, and `out` stays as it was.
  if (size > 0) out.append(formatted, static_cast<std::size_t>(size));
  redisFreeCommand(formatted);
}

ReplyPtr Command(redisContext* context, const Words& words) {
  Argv argv(words);
  void* raw = redisCommandArgv(context, argv.count(), argv.pointers.data(), argv.lengths.data());
  return ReplyPtr(static_cast<redisReply*>(raw));
}

bool IsPrimaryRole(const redisReply& reply) {
  return RoleOf(reply) == "master";
}

std::string RoleOf(const redisReply& reply) {
  // An error reply or an empty array falls through to "unknown", which IsPrimaryRole treats as not
  // primary.
  if (reply.type == REDIS_REPLY_ARRAY && reply.elements > 0 &&
      reply.element[0]->type == REDIS_REPLY_STRING) {
    return std::string(Text(*reply.element[0]));
  }
  return "unknown";
}

bool IsNotPrimaryReply(const redisReply& reply) {
  if (reply.type != REDIS_REPLY_ERROR) return false;
  const std::string_view text = Text(reply);
  return text.starts_with("READONLY") || text.starts_with("MASTERDOWN");
}

}  // namespace fw::redis
