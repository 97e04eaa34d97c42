// The libFuzzer entry of one driver; BRIMLET_FUZZ_DRIVER names the driver function.
#include <cstddef>
#include <cstdint>

#include <spdlog/spdlog.h>

#include "fuzz/drivers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refusals log warnings; a campaign of millions of inputs wants none of them.
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::BRIMLET_FUZZ_DRIVER(data, size);
}
