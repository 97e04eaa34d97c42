/*
 * Counts what clients hold and refuses what goes over a bound. Addresses keeps one shared entry
 * per bounded address, with its connections under the mutex and its bytes and running requests as
 * atomics. A Budget checks a take against the address first, then against its own grant, and turns
 * to the shared counter only when that grant is too small.
 */
#include "framework/http/transport/limits.h"

#include <algorithm>

namespace fw::http::transport {

// Other methods read these fields without the mutex, so this has to be done before the loops use
// the object.
void Addresses::Configure(std::size_t connection_limit, std::size_t bytes_limit,
                          std::size_t running_limit, const std::vector<std::string>& unlimited) {
  connection_limit_ = connection_limit;
  bytes_limit_ = bytes_limit;
  running_limit_ = running_limit;
  unlimited_.insert(unlimited.begin(), unlimited.end());
}

bool Addresses::Enter(const std::string& address, AddressShare*& share) {
  share = nullptr;
  if ((connection_limit_ == 0 && bytes_limit_ == 0 && running_limit_ == 0) ||
      unlimited_.contains(address)) {
    return true;
  }
  std::lock_guard lock(mutex_);
  AddressShare& entry = shares_[address];
  if (connection_limit_ > 0 && entry.connections >= connection_limit_) {
    if (entry.connections == 0) shares_.erase(address);
    return false;
  }
  ++entry.connections;
  share = &entry;  // nodes of the map stay where they are until erased
  return true;
}

// The last connection's Leave destroys the entry, so its bytes and running requests must be given
// back before.
void Addresses::Leave(const std::string& address, AddressShare* share) {
  if (share == nullptr) return;
  std::lock_guard lock(mutex_);
  if (--share->connections == 0) shares_.erase(address);
}

bool Addresses::StartRunning(AddressShare* share) const {
  if (share == nullptr || running_limit_ == 0) return true;
  // Adding first and judging the old value keeps two loops from both taking the last place: with a
  // limit of 2, a third caller sees 2 and takes its 1 back.
  if (share->running.fetch_add(1, std::memory_order_relaxed) >= running_limit_) {
    share->running.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void Addresses::StopRunning(AddressShare* share) const {
  // The same test as in StartRunning, so what was not counted there is not subtracted here.
  if (share == nullptr || running_limit_ == 0) return;
  share->running.fetch_sub(1, std::memory_order_relaxed);
}

Budget::~Budget() {
  if (granted_ > 0) shared_.granted_bytes.fetch_sub(granted_);
}

bool Budget::Take(std::size_t bytes, AddressShare* share) {
  // An address that holds nothing may always take what one request or answer needs.
  const std::size_t share_limit = addresses_.bytes_limit();
  if (share != nullptr && share_limit > 0) {
    const std::size_t before = share->bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (before > 0 && before + bytes > share_limit) {
      share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
      return false;
    }
  }
  if (held_ + bytes > granted_) {
    const std::size_t chunk = shared_.chunk;
    // Rounds up to whole chunks: with chunks of 65536, 60000 held of 65536 granted and 10000
    // asked, 4464 are missing and 65536 are fetched.
    const std::size_t need = (held_ + bytes - granted_ + chunk - 1) / chunk * chunk;
    const std::size_t before = shared_.granted_bytes.fetch_add(need);
    if (before + need > shared_.limit) {
      shared_.granted_bytes.fetch_sub(need);
      // The address was charged above, so a refusal by the shared budget undoes that too.
      if (share != nullptr && share_limit > 0) {
        share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
      }
      return false;
    }
    granted_ += need;
  }
  held_ += bytes;
  return true;
}

void Budget::Give(std::size_t bytes, AddressShare* share) {
  if (bytes == 0) return;
  if (share != nullptr && addresses_.bytes_limit() > 0) {
    share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
  }
  held_ -= std::min(bytes, held_);
  const std::size_t chunk = shared_.chunk;
  // Keeps one to two chunks spare, so small takes and gives do not bounce on the shared counter:
  // with 262144 granted and 10000 held, 131072 go back and 121072 stay spare.
  if (granted_ - held_ > 2 * chunk) {
    const std::size_t back = (granted_ - held_ - chunk) / chunk * chunk;
    shared_.granted_bytes.fetch_sub(back);
    granted_ -= back;
  }
}

}  // namespace fw::http::transport
