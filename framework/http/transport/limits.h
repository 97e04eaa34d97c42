// What the loops share to keep every client within bounds: the client addresses with open
// connections (connections, bytes and running requests of each), and each loop's share of the
// budget of bytes held for requests and answers.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fw::http::transport {

// What one client address holds: its open connections (taken at accept and given back at
// close, under the mutex of Addresses) and the bytes of its requests and unsent answers (taken
// and given back by any loop, without a lock).
struct AddressShare {
  std::size_t connections = 0;
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> running{0};  // its requests running now, on any loop
};

// The client addresses with open connections. An address may hold at most `connection_limit`
// connections, `bytes_limit` bytes of the budget and `running_limit` requests running at once
// (0: no bound); the addresses in `unlimited` (the balancers in front) are bound by none.
class Addresses {
 public:
  void Configure(std::size_t connection_limit, std::size_t bytes_limit, std::size_t running_limit,
                 const std::vector<std::string>& unlimited);
  // A new connection of `address`: false when the address is at its limit; else its share
  // (null when it has no bounds), to be given back with Leave.
  bool Enter(const std::string& address, AddressShare*& share);
  void Leave(const std::string& address, AddressShare* share);
  [[nodiscard]] std::size_t bytes_limit() const { return bytes_limit_; }
  // One more request of the address runs: false (nothing counted) when it runs its limit
  // already. Any loop, no lock.
  bool StartRunning(AddressShare* share) const;
  void StopRunning(AddressShare* share) const;

 private:
  std::size_t connection_limit_ = 0;
  std::size_t bytes_limit_ = 0;
  std::size_t running_limit_ = 0;
  std::unordered_set<std::string> unlimited_;
  std::mutex mutex_;
  std::unordered_map<std::string, AddressShare> shares_;
};

// The budget of bytes every loop draws on, and how much of it the loops hold.
struct SharedBudget {
  std::size_t limit = 0;                      // queue_bytes_limit
  std::size_t chunk = 64 * 1024;              // what a loop takes or gives back at once
  std::atomic<std::size_t> granted_bytes{0};  // granted to the loops
};

// One loop's share of the bytes budget. Bytes are taken from the shared budget in chunks and
// given back when well below, so most requests never touch the shared counter. Bytes are also
// counted against the share of the client address they belong to, when it has one.
class Budget {
 public:
  Budget(SharedBudget& shared, const Addresses& addresses)
      : shared_(shared), addresses_(addresses) {}
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  bool Take(std::size_t bytes, AddressShare* share);
  void Give(std::size_t bytes, AddressShare* share);

 private:
  SharedBudget& shared_;
  const Addresses& addresses_;
  std::size_t granted_ = 0;
  std::size_t held_ = 0;
};

}  // namespace fw::http::transport
