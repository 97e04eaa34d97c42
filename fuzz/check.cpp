/*
 * Ends the whole process at the first failed check, message first.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/drivers.h"

namespace fuzz {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
