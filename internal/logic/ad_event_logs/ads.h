#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/service/ads.h"
#include "utility/mqtt/mqtt.h"
#include "utility/state_machine/state_machine.h"

namespace logic {

// The settings of the ad-event service, read from the configuration at start-up.
struct AdsSettings {
  std::string aes_key;  // ads.aesKey: 16 bytes (a secret; never logged)
  std::string aes_iv;   // ads.aesIv: 16 bytes
  std::string queue;    // sqs.ads: the queue events are announced on; empty: not configured
};

class sAds final : public service::IAds {
 public:
  sAds(AdsSettings settings, std::shared_ptr<const mqtt::Registry> clients);

  fw::Result<model::AdsUploadOut> Upload(const fw::Ctx& ctx,
                                         const model::AdsUploadIn& in) const override;

  // The payload: Base64 text of an AES-128-CBC ciphertext (PKCS#7) of one JSON object whose
  // `ads_plat_id`, `ads_category_id` and `status` are integers (of the 32-bit range of their
  // columns) and `app_package` a text; other keys are ignored, absent or null keys read as 0 /
  // empty. The error texts stay inside the service.
  [[nodiscard]] fw::Result<model::AdsData> DecryptAdsData(std::string_view text) const;

 private:
  // The lifecycle step and the payout, inside the unit of work `tx`.
  fw::Status Step(const fw::Ctx& tx, std::int64_t user, const model::AdsData& data) const;
  fw::Status PayAdTask(const fw::Ctx& tx, std::int64_t user, std::int64_t event) const;
  // The announcement after the commit; failures are logged only.
  void publishToMQTT(const fw::Ctx& ctx, const model::AdsUploadIn& in,
                     const model::AdsData& data) const;

  state_machine::AdStateMachine stateMachine;
  AdsSettings settings_;
  std::shared_ptr<const mqtt::Registry> clients_;
};

}  // namespace logic
