// Message-queue clients by name. The registry is built once at start-up and only read
// afterwards; the system ships no client, so it starts (and stays) empty unless a build adds
// one when it constructs the registry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace mqtt {

// A client of one message queue service.
class MQTTClient {
 public:
  virtual ~MQTTClient() = default;
  // Sends `message` to the queue `queue`.
  virtual fw::Status Publish(const fw::Ctx& ctx, std::string_view queue,
                             const nlohmann::json& message) = 0;
  // Hands every message of `queue` to `handler`.
  virtual fw::Status Subscribe(std::string_view queue,
                               std::function<void(const nlohmann::json&)> handler) = 0;
};

// The name under which the ad lifecycle looks for its client.
inline constexpr const char* kAmazonSqs = "amazon_sqs";

class Registry {
 public:
  using Clients = std::map<std::string, std::shared_ptr<MQTTClient>, std::less<>>;
  explicit Registry(Clients clients = {}) : clients_(std::move(clients)) {}

  // The client registered as `name`, or null.
  [[nodiscard]] MQTTClient* Find(std::string_view name) const {
    const auto it = clients_.find(name);
    return it != clients_.end() ? it->second.get() : nullptr;
  }

 private:
  const Clients clients_;
};

}  // namespace mqtt
