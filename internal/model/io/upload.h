// Input and output records of the image upload service.
#pragma once

#include <string>

#include "framework/core/request.h"

namespace model {

struct UploadImageIn {
  const fw::UploadFile* File = nullptr;  // the uploaded part; null when none arrived
  std::string Type;                      // the folder the object goes into ("book")
};

struct UploadImageOut {
  std::string ImageUrl;
};

}  // namespace model
