// The process: start-up in its fixed order, the two route groups, serving and stopping.
#pragma once

#include <chrono>
#include <memory>

#include "framework/config/config.h"
#include "framework/core/error.h"
#include "framework/db/database.h"
#include "framework/redis/redis.h"

namespace password {
class HashPool;
}
namespace service {
class Registry;
}
namespace logic::catalogue {
class Catalogue;
}

namespace cmd {

class App {
 public:
  // Runs every start-up step in order and declares the routes; does not listen yet.
  static fw::Result<std::unique_ptr<App>> Build(fw::config::Config config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  fw::Status Start();  // binds the listening address and serves in the background
  [[nodiscard]] int port() const;
  // The first step of a stop: /readyz answers 503 from now on, while every other request is
  // still served, so that the balancer takes the process out before the listener closes.
  void Drain();
  // How long the command keeps serving between Drain and Stop after SIGTERM:
  // `server.drainDelay` seconds (5; 0: no drain).
  [[nodiscard]] std::chrono::seconds drain_delay() const;
  void Stop();  // stops accepting, lets requests in flight finish (bounded), returns
  // The password-hashing pool (tests hold it busy to see the server answer 503 for hashing).
  password::HashPool& hash_pool();
  // The services registered at start-up (in-process callers such as the ad-event tests).
  [[nodiscard]] const service::Registry& services() const;
  // The catalogue's cache of list totals and first pages (tests that write rows directly move
  // its generations, as every service write does).
  [[nodiscard]] const logic::catalogue::Catalogue& catalogue() const;

  struct Parts;

 private:
  explicit App(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The settings of the database link `default` (shared by the server and `migrate`).
fw::Result<fw::db::Config> DatabaseConfig(const fw::config::Config& config);
// The settings of the Redis group `default`: one server, or the Sentinels that name its primary.
fw::Result<fw::redis::Config> RedisConfig(const fw::config::Config& config);

// The command "main": parses the command line, builds the app and serves until SIGTERM/SIGINT.
int Main(int argc, char** argv);

}  // namespace cmd
