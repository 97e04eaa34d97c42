// brimlet-passwd: reads a password from standard input (one line) and prints its bcrypt hash
// (cost 10), the form the accounts tables store. Used by the local scripts to seed demo accounts
// without any password in the repository.
#include <iostream>
#include <string>

#include "utility/password/password.h"

int main() {
  std::string plain;
  if (!std::getline(std::cin, plain) || plain.empty()) {
    std::cerr << "brimlet-passwd: expected a password on standard input\n";
    return 2;
  }
  auto hash = password::Hash(plain);
  if (!hash) {
    std::cerr << "brimlet-passwd: " << hash.error().What() << "\n";
    return 1;
  }
  std::cout << *hash << "\n";
  return 0;
}
