// The Redis protocol as this client speaks it: a command is a list of words, a reply a hiredis
// object, and some replies say what the server that sent them is (the primary or a replica).
#pragma once

#include <hiredis/hiredis.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace fw::redis {

using Words = std::vector<std::string>;

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// A failure of this client: "redis: " + `what`.
fw::Error RedisError(const std::string& what);

std::string_view Text(const redisReply& reply);

// Appends `words` to `out` in the protocol's form.
void Format(const Words& words, std::string& out);

// One command on a blocking context. A null reply means the context itself failed (it is then
// unusable).
ReplyPtr Command(redisContext* context, const Words& words);

// The reply of ROLE names the primary: ["master", offset, replicas].
bool IsPrimaryRole(const redisReply& reply);
// The role a reply of ROLE names ("slave", "sentinel"), or "unknown".
std::string RoleOf(const redisReply& reply);
// A refusal that comes from a replica (READONLY, MASTERDOWN): the server a connection reached is
// not, or no longer, the primary, so the command did not run there.
bool IsNotPrimaryReply(const redisReply& reply);

}  // namespace fw::redis
