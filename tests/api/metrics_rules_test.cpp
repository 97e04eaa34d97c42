// The alert rules (deploy/prometheus/rules.yml) read the server's own metric names: every
// http_* and brimlet_* name their expressions use is on the server's /metrics, and the figures
// the rules of the operations kit need are there from the first scrape.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <set>
#include <string>

#include "tests/api/app_env.h"

namespace api_test {
namespace {

// The metric names an expression uses: its words outside quoted texts that start with http_ or
// brimlet_ (recording rules, which hold a colon, are not metrics).
std::set<std::string> MetricNames(const std::string& expr) {
  std::string bare;
  bool quoted = false;
  for (char c : expr) {
    if (c == '"') quoted = !quoted;
    bare += quoted ? ' ' : c;
  }
  std::set<std::string> names;
  std::string word;
  auto flush = [&] {
    if (word.find(':') == std::string::npos &&
        (word.starts_with("http_") || word.starts_with("brimlet_"))) {
      names.insert(word);
    }
    word.clear();
  };
  for (char c : bare) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':') {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return names;
}

TEST(MetricsRules, EveryMetricTheRulesReadIsExported) {
  const YAML::Node rules = YAML::LoadFile(BRIMLET_SOURCE_DIR "/deploy/prometheus/rules.yml");
  std::set<std::string> names;
  for (const auto& group : rules["groups"]) {
    for (const auto& rule : group["rules"]) {
      for (const std::string& name : MetricNames(rule["expr"].as<std::string>())) {
        names.insert(name);
      }
    }
  }
  ASSERT_GT(names.size(), 5u);
  // A request first, so that the per-route series exist.
  ASSERT_EQ(Client().Get("/category").json["code"], 0);
  const std::string metrics = Client().Get("/metrics").body;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const bool found = metrics.find("\n" + name + "{") != std::string::npos ||
                       metrics.find("\n" + name + " ") != std::string::npos;
    EXPECT_TRUE(found) << "the rules read " << name << ", which /metrics does not export";
  }
  EXPECT_NE(metrics.find("\nbrimlet_ready 1\n"), std::string::npos) << "a ready server says so";
}

}  // namespace
}  // namespace api_test
