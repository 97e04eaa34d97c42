// Input and output records of the ad-event service, and the decrypted payload.
#pragma once

#include <cstdint>
#include <string>

namespace model {

// The JSON object inside the encrypted payload. Platform, category and app package together
// with the reader identify one ad; `Status` is the step being reported (an ad state).
struct AdsData {
  std::int64_t AdsPlatId = 0;      // "ads_plat_id"
  std::int64_t AdsCategoryId = 0;  // "ads_category_id"
  std::string AppPackage;          // "app_package"
  std::int64_t Status = 0;         // "status"
};

struct AdsUploadIn {
  std::int64_t UserId = 0;
  std::string NodeUid;
  std::string DeviceCode;
  std::string Data;  // Base64 text of the AES-128-CBC ciphertext of an AdsData object
};

struct AdsUploadOut {
  bool Success = false;  // "success": 是否成功
};

}  // namespace model
