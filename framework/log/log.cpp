#include "framework/log/log.h"

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace fw::log {
namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] %v";

}  // namespace

fw::Result<spdlog::level::level_enum> ParseLevel(std::string_view name) {
  if (name == "debug") return spdlog::level::debug;
  if (name == "info") return spdlog::level::info;
  if (name == "warning" || name == "warn") return spdlog::level::warn;
  if (name == "error") return spdlog::level::err;
  return fw::Fail(
      fw::Error::Internal("configuration key logger.level must be one of debug, info, "
                          "warning, error, not \"" +
                          std::string(name) + "\""));
}

fw::Status Init(const fw::config::Config& config) {
  auto level = ParseLevel(config.StringOr("logger.level", "info"));
  if (!level) return fw::Fail(level.error());
  const std::string path = config.StringOr("logger.path", "");
  const bool also_stdout = config.BoolOr("logger.stdout", false);

  std::vector<spdlog::sink_ptr> sinks;
  if (!path.empty()) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false));
    } catch (const spdlog::spdlog_ex& e) {
      return fw::Fail(fw::Error::Internal("log file " + path + " cannot be opened: " + e.what()));
    }
  }
  if (path.empty() || also_stdout)
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());

  auto logger = std::make_shared<spdlog::logger>("brimlet", sinks.begin(), sinks.end());
  logger->set_pattern(kPattern, spdlog::pattern_time_type::utc);
  logger->set_level(*level);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(std::move(logger));
  return fw::Ok();
}

void Shutdown() {
  spdlog::shutdown();
}

}  // namespace fw::log
