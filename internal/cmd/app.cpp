#include "internal/cmd/app.h"

#include <sys/resource.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/db/column_limits.h"
#include "framework/db/db.h"
#include "framework/db/settings.h"
#include "framework/http/server.h"
#include "framework/http/settings.h"
#include "framework/redis/redis.h"
#include "framework/redis/settings.h"
#include "internal/cmd/controllers.h"
#include "internal/cmd/policy_store.h"
#include "internal/cmd/routes.h"
#include "internal/cmd/secrets.h"
#include "internal/cmd/settings.h"
#include "internal/logic/ad_event_logs/ads.h"
#include "internal/logic/admin/admin.h"
#include "internal/logic/author/author.h"
#include "internal/logic/book/book.h"
#include "internal/logic/book_recommendations/book_recommendations.h"
#include "internal/logic/bookshelve/bookshelve.h"
#include "internal/logic/catalogue/catalogue.h"
#include "internal/logic/category/category.h"
#include "internal/logic/chapter/chapter.h"
#include "internal/logic/dashboard/dashboard.h"
#include "internal/logic/feedback/feedback.h"
#include "internal/logic/listing/listing.h"
#include "internal/logic/readers/readers.h"
#include "internal/logic/sign_in_reward_details/sign_in_reward_details.h"
#include "internal/logic/sign_in_reward_rules/sign_in_reward_rules.h"
#include "internal/logic/system/system.h"
#include "internal/logic/task/task.h"
#include "internal/logic/upload/upload.h"
#include "internal/logic/user/user.h"
#include "internal/logic/user_follow_author/user_follow_author.h"
#include "internal/logic/user_read_history/user_read_history.h"
#include "internal/logic/user_sign_in_logs/user_sign_in_logs.h"
#include "internal/model/read_records.h"
#include "internal/service/registry.h"
#include "utility/i18n/i18n.h"
#include "utility/jwt/jwt.h"
#include "utility/mail/mail.h"
#include "utility/mqtt/mqtt.h"
#include "utility/oss/amazon_s3/amazon_s3.h"
#include "utility/oss/oss.h"
#include "utility/password/hash_pool.h"
#include "utility/password/totp.h"
#include "utility/policy/policy.h"
#include "utility/ratelimit/ratelimit.h"
#include "utility/resetcode/resetcode.h"

namespace cmd {

// Everything start-up builds. Read-only once Build returns; members are destroyed in reverse
// order, so the server stops before the controllers, services and pools it uses.
struct App::Parts {
  fw::config::Config config;
  std::unique_ptr<fw::db::Database> database;
  std::unique_ptr<fw::redis::Pool> redis;
  std::unique_ptr<jwt::Tokens> tokens;
  std::unique_ptr<logic::catalogue::Catalogue> catalogue;  // the catalogue services refer to it
  std::unique_ptr<password::HashPool> hashing;
  std::unique_ptr<ratelimit::Limiter> limiter;
  std::unique_ptr<resetcode::Codes> reset_codes;  // the reader service refers to these three
  std::unique_ptr<resetcode::Codes> sign_in_codes;
  std::unique_ptr<mail::Sender> mailer;
  std::unique_ptr<const oss::Clients> storage;  // the services that upload refer to it
  service::Registry services;
  std::shared_ptr<const policy::Enforcer> enforcer;
  std::unique_ptr<Controllers> controllers;
  std::unique_ptr<fw::http::Server> server;
  std::chrono::seconds drain_delay{0};  // server.drainDelay
};

// Event loops of the server: `server.loops`, 0 for one per core (a value it refuses is refused
// again, naming the key, where the server's options are read).
int LoopCount(const fw::config::Config& config) {
  return fw::http::ReadLoops(config).value_or(1);
}

fw::Result<fw::db::Config> DatabaseConfig(const fw::config::Config& config) {
  return fw::db::ReadDatabaseConfig(config, LoopCount(config));
}

fw::Result<fw::redis::Config> RedisConfig(const fw::config::Config& config) {
  return fw::redis::ReadRedisConfig(config);
}

namespace {

fw::Result<fw::http::ServerOptions> ServerOptions(const fw::config::Config& config) {
  auto options = fw::http::ReadServerOptions(config);
  if (!options) return options;
  // The balancers in front: their connections carry many clients.
  options->unlimited_addresses = ratelimit::SettingsFrom(config).trusted_proxies;
  return options;
}

// The password-hashing pool: `password.hashThreads` threads (0: half the cores, at least one)
// and `password.hashQueue` waiting jobs (0: as many as threads). A request waiting for its hash
// parks its fiber and holds no thread, so the pool is bounded for the cores' sake only: hashing
// at full tilt must leave cores to the event loops.
std::unique_ptr<password::HashPool> HashPoolFor(const fw::config::Config& config) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int threads = static_cast<int>(config.IntOr("password.hashThreads", 0));
  if (threads <= 0) threads = std::max(1, cores / 2);
  int queue = static_cast<int>(config.IntOr("password.hashQueue", 0));
  if (queue <= 0) queue = threads;
  return std::make_unique<password::HashPool>(threads, queue);
}

// The header fields of every answer of the console and the API docs: scripts, styles and
// everything else from the server itself only; images also from `data:` URLs, the `blob:` URLs
// of pictures chosen for upload (the cover preview, made in the page itself) and the object
// store the covers are uploaded to (`store_url`, the URL the store's objects begin with); no
// page of another origin may frame them (clickjacking an administrator), and no URL of theirs
// leaves as a referrer.
std::vector<std::pair<std::string, std::string>> WebHeaders(const std::string& store_url) {
  std::string images = "'self' data: blob:";
  // A source expression is one word: a URL with white space, quotes, commas or semicolons would
  // change the policy, so it is left out (the covers are then not shown).
  if (!store_url.empty()) {
    if (store_url.find_first_of(" \t\r\n;,'\"") == std::string::npos) {
      images += " " + store_url;
    } else {
      spdlog::warn(
          "the object store's URL cannot stand in a content security policy: covers "
          "from it are not shown in /console");
    }
  }
  return {
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src " + images +
           "; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
           "form-action 'self'; frame-ancestors 'none'"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  };
}

// The folders the server serves as static files: the back-office console at /console and the
// API docs at /docs (`web.console`, `web.docs`; relative to the working directory; empty: not
// served), with the header fields of WebHeaders. A folder that cannot be read is left out with a
// warning, so the API still starts.
fw::http::StaticMounts WebMounts(const fw::config::Config& config, const std::string& store_url) {
  struct Mount {
    const char* prefix;
    const char* key;
    const char* folder;
  };
  fw::http::StaticMounts mounts;
  for (const auto& [prefix, key, fallback] :
       {Mount{"/console", "web.console", "web/console"}, Mount{"/docs", "web.docs", "web/docs"}}) {
    const std::string folder = config.StringOr(key, fallback);
    if (folder.empty()) continue;
    auto files = fw::http::StaticFiles::Load(prefix, folder, WebHeaders(store_url));
    if (!files) {
      spdlog::warn("{} is not served ({}): {}", prefix, key, files.error().What());
      continue;
    }
    spdlog::info("{}/ serves {} files of {}", prefix, (*files)->files().size(), folder);
    mounts.push_back(std::move(*files));
  }
  return mounts;
}

// The token signer: revocation entries live `jwt.revocationTtl` seconds, tokens `jwt.lifetime`
// (default: the revocation entry's lifetime). A longer token lifetime is lowered to it, so that
// a logged-out token never outlives its revocation entry.
std::unique_ptr<jwt::Tokens> TokensFor(const fw::config::Config& config, const std::string& secret,
                                       fw::redis::Pool* redis) {
  const std::int64_t revocation = config.IntOr("jwt.revocationTtl", jwt::kDefaultRevocationTtl);
  const std::int64_t lifetime = config.IntOr("jwt.lifetime", 0);
  auto tokens = std::make_unique<jwt::Tokens>(secret, redis, revocation, lifetime);
  if (lifetime > tokens->lifetime_s()) {
    spdlog::warn("jwt.lifetime {} s is longer than jwt.revocationTtl: tokens live {} s", lifetime,
                 tokens->lifetime_s());
  }
  return tokens;
}

// The bounds of list pages: `server.maxPageRows` rows at most in one page of any list, and
// `chapter.maxListRows` in one page of the reader's chapter list of a book.
logic::listing::Limits ListLimits(const fw::config::Config& config) {
  logic::listing::Limits limits;
  limits.max_page_rows = config.IntOr("server.maxPageRows", limits.max_page_rows);
  limits.max_chapter_rows = config.IntOr("chapter.maxListRows", limits.max_chapter_rows);
  return limits;
}

// The catalogue's cache of list totals and first pages: `cache.maxBytes` for the whole process
// (0 turns it off), the rows of pages 1 to `cache.firstPages`, each value kept at most
// `cache.maxAgeMs`.
logic::catalogue::Settings CatalogueSettings(const fw::config::Config& config) {
  logic::catalogue::Settings settings;
  settings.max_bytes =
      std::max<std::int64_t>(config.IntOr("cache.maxBytes", settings.max_bytes), 0);
  settings.first_pages =
      std::max<std::int64_t>(config.IntOr("cache.firstPages", settings.first_pages), 0);
  settings.max_age_ms =
      std::max<std::int64_t>(config.IntOr("cache.maxAgeMs", settings.max_age_ms), 0);
  return settings;
}

// The figures of the database pool's waits and of the Redis primary's changes, as lines of
// /metrics (the alert rules in deploy/prometheus/ read them).
std::string OperationsMetrics(const fw::db::Database& database, const fw::redis::Pool& redis) {
  const auto waits = database.wait_figures();
  return fmt::format(
      "# HELP brimlet_db_connection_waits_total Requests that waited for a database connection "
      "because all of their pool were in use.\n"
      "# TYPE brimlet_db_connection_waits_total counter\nbrimlet_db_connection_waits_total {}\n"
      "# HELP brimlet_db_connection_wait_seconds_total Time those waits took together.\n"
      "# TYPE brimlet_db_connection_wait_seconds_total counter\n"
      "brimlet_db_connection_wait_seconds_total {}\n"
      "# HELP brimlet_db_connection_wait_timeouts_total Waits that gave up (the request answered "
      "503 or its coded failure).\n"
      "# TYPE brimlet_db_connection_wait_timeouts_total counter\n"
      "brimlet_db_connection_wait_timeouts_total {}\n"
      "# HELP brimlet_redis_primary_changes_total Changes of the Redis primary the Sentinels "
      "named to this process (failovers it followed).\n"
      "# TYPE brimlet_redis_primary_changes_total counter\n"
      "brimlet_redis_primary_changes_total {}\n",
      waits.waits, waits.seconds, waits.timeouts, redis.primary_changes());
}

// Connections cost one open file each: the soft limit goes up to the hard one.
void RaiseOpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  if (files.rlim_cur < files.rlim_max) {
    const rlim_t before = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
      spdlog::warn("open-file limit stays at {}: raising it to {} failed",
                   static_cast<std::uint64_t>(before), static_cast<std::uint64_t>(files.rlim_max));
      return;
    }
  }
  spdlog::info("open-file limit {}", static_cast<std::uint64_t>(files.rlim_cur));
}

// How password resets are authorised: `user.resetCodes` "mailed" (the default: codes per
// account, each kept `user.resetCodeTtl` seconds, mailed through `mail.*`) or "fixed" (the one
// code `user.verifyCode`, for closed test installations; a warning says so at every start). Any
// other value stops start-up, naming the key. Either way the codes that sign an account in past
// its ceiling of wrong passwords are mailed (each kept `user.signInCodeTtl` seconds); at most
// one mail of either goes to an account per `rateLimit.codeMailInterval` seconds. The codes and
// the sender go into `parts`.
fw::Result<logic::ResetCodes> ResetCodesFor(const fw::config::Config& config,
                                            const std::string& secret, App::Parts& parts) {
  const std::string mode = config.StringOr("user.resetCodes", "mailed");
  if (mode != "mailed" && mode != "fixed") {
    return fw::Fail(
        fw::Error::Internal("configuration key user.resetCodes must be mailed or fixed"));
  }
  auto sender = mail::SmtpSender::Create(mail::SmtpSettingsFrom(config));
  if (!sender) return fw::Fail(sender.error());
  if (config.StringOr("mail.smtp.url", "").empty()) {
    spdlog::warn("mail.smtp.url is not configured: reset and sign-in codes cannot be sent");
  }
  parts.mailer = std::move(*sender);
  parts.sign_in_codes = std::make_unique<resetcode::Codes>(secret, parts.redis.get(),
                                                           config.IntOr("user.signInCodeTtl", 600),
                                                           "signincodes:", "sign-in");
  if (mode == "fixed") {
    spdlog::warn(
        "user.resetCodes is fixed: every password reset is authorised by the one configured "
        "code (user.verifyCode); for closed test installations only");
    return logic::ResetCodes{.fixed = true,
                             .fixed_code = config.StringOr("user.verifyCode", ""),
                             .codes = nullptr,
                             .mailer = parts.mailer.get(),
                             .sign_in_codes = parts.sign_in_codes.get()};
  }
  parts.reset_codes = std::make_unique<resetcode::Codes>(
      secret, parts.redis.get(), config.IntOr("user.resetCodeTtl", resetcode::kDefaultTtl),
      resetcode::kKeyPrefix, "password reset");
  return logic::ResetCodes{.fixed = false,
                           .fixed_code = {},
                           .codes = parts.reset_codes.get(),
                           .mailer = parts.mailer.get(),
                           .sign_in_codes = parts.sign_in_codes.get()};
}

}  // namespace

App::App(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
App::~App() {
  if (parts_ && parts_->server) parts_->server->Stop();
}

fw::Result<std::unique_ptr<App>> App::Build(fw::config::Config config) {
  WarnUndeclaredKeys(config);
  auto parts = std::make_unique<Parts>();
  parts->config = std::move(config);
  const auto& cfg = parts->config;

  // 1. Data access: every read record checked against its table's declaration (a record that
  // names a column its table lacks stops start-up, naming both), then the connection group
  // `default` (connections open lazily).
  FW_TRY(model::CheckReadRecords());
  auto db_config = DatabaseConfig(cfg);
  if (!db_config) return fw::Fail(db_config.error());
  parts->database = std::make_unique<fw::db::Database>(*db_config);
  // What each column can hold, from the migrated schema: values that do not fit are refused as
  // invalid fields before any statement.
  auto column_limits = fw::db::ColumnLimits::Load(*parts->database);
  if (!column_limits) return fw::Fail(column_limits.error());
  parts->database->SetColumnLimits(std::move(*column_limits));
  auto redis_config = RedisConfig(cfg);
  if (!redis_config) return fw::Fail(redis_config.error());
  parts->redis = std::make_unique<fw::redis::Pool>(std::move(*redis_config));

  // Secrets: a placeholder or a weak value stops start-up, naming the key.
  FW_TRY(CheckSecrets(cfg));
  for (const auto& key : UnsetSecrets(cfg)) {
    spdlog::warn("{} is not configured: the feature it guards is refused", key);
  }
  auto secret = cfg.String("jwt.secretKey");
  if (!secret) return fw::Fail(secret.error());
  parts->tokens = TokensFor(cfg, *secret, parts->redis.get());
  parts->catalogue = std::make_unique<logic::catalogue::Catalogue>(
      parts->redis.get(), db_config->database, CatalogueSettings(cfg));

  // 2. Services and the message catalogue.
  const logic::listing::Limits lists = ListLimits(cfg);
  parts->services.RegisterSystem(std::make_shared<logic::sSystem>());
  i18n::I18n::GetInstance();
  const logic::catalogue::Catalogue& catalogue = *parts->catalogue;
  parts->services.RegisterCategory(std::make_shared<logic::sCategory>(lists, catalogue));
  parts->services.RegisterChapter(std::make_shared<logic::sChapter>(lists, catalogue));
  // The rate limits (Redis counters): sign-in, registration, resets, feedback.
  ratelimit::Settings limits = ratelimit::SettingsFrom(cfg);
  FW_TRY(ratelimit::CheckNetworks(limits));
  parts->limiter = std::make_unique<ratelimit::Limiter>(std::move(limits), parts->redis.get());
  parts->services.RegisterFeedback(std::make_shared<logic::sFeedback>(lists, parts->limiter.get()));
  parts->services.RegisterSignInRewardDetails(std::make_shared<logic::sSignInRewardDetails>());
  parts->services.RegisterSignInRewardRules(
      std::make_shared<logic::sSignInRewardRules>(cfg.IntOr("activity.maxCycleDays", 366), lists));
  parts->services.RegisterTask(std::make_shared<logic::sTask>(lists));
  // The daily sign-in counts calendar dates of one fixed zone; a zone it cannot read stops
  // start-up, naming the key.
  auto sign_in_zone = logic::SignInZone::Parse(cfg.StringOr("activity.signInZone", "UTC"));
  if (!sign_in_zone) return fw::Fail(sign_in_zone.error());
  parts->services.RegisterUserSignInLogs(std::make_shared<logic::sUserSignInLogs>(*sign_in_zone));
  parts->hashing = HashPoolFor(cfg);
  auto resets = ResetCodesFor(cfg, *secret, *parts);
  if (!resets) return fw::Fail(resets.error());
  parts->services.RegisterUser(std::make_shared<logic::sUser>(
      *parts->tokens, *parts->hashing, *parts->limiter, std::move(*resets), catalogue));
  // The administrators' second factor past the ceiling of wrong passwords: an authenticator
  // app's codes of `admin.totpSecret` (base32; checked with the secrets).
  parts->services.RegisterAdmin(std::make_shared<logic::sAdmin>(
      *parts->tokens, *parts->hashing, *parts->limiter,
      totp::DecodeBase32(cfg.StringOr("admin.totpSecret", "")).value_or(std::string())));
  parts->services.RegisterAuthor(std::make_shared<logic::sAuthor>(
      *parts->hashing, cfg.StringOr("author.defaultPassword", ""), lists, catalogue));
  parts->services.RegisterBook(std::make_shared<logic::sBook>(lists, catalogue));
  parts->services.RegisterBookshelve(std::make_shared<logic::sBookshelve>());
  parts->services.RegisterUserFollowAuthor(std::make_shared<logic::sUserFollowAuthor>(lists));
  parts->services.RegisterUserReadHistory(std::make_shared<logic::sUserReadHistory>(catalogue));
  // The back office's readers and figures; the platform's figures count days of the sign-in
  // zone and are kept in Redis for dashboard.cacheSeconds.
  parts->services.RegisterReader(std::make_shared<logic::sReader>(lists));
  parts->services.RegisterDashboard(std::make_shared<logic::sDashboard>(
      parts->redis.get(), *sign_in_zone,
      logic::DashboardSettings{
          .cache_seconds = std::max<std::int64_t>(cfg.IntOr("dashboard.cacheSeconds", 60), 0),
          .database = db_config->database},
      lists));

  // 3. The permission policy: stored rules loaded, built-in rules merged, enforcer published.
  auto model_path = cfg.String("permission.modelPath");
  if (!model_path) return fw::Fail(model_path.error());
  auto enforcer = SetupPolicy(fw::Ctx(parts->database.get()), *model_path);
  if (!enforcer) return fw::Fail(enforcer.error());
  parts->enforcer = std::move(*enforcer);

  // 4. Object storage: the registry of storage clients holds the S3 client under
  // "amazon_s3"; missing settings are logged and start-up goes on (uploads then fail).
  const oss::S3Settings s3 = oss::S3SettingsFrom(cfg);
  if (s3.key.empty() || s3.secret.empty() || s3.region.empty() || s3.bucket.empty()) {
    spdlog::error("请配置 OSS 配置");
  }
  auto s3_client = oss::AmazonS3Client::Create(s3);
  if (!s3_client) return fw::Fail(s3_client.error());
  const std::string store_url = (*s3_client)->ObjectUrl("");
  parts->storage = std::make_unique<const oss::Clients>(
      std::map<std::string, std::shared_ptr<const oss::OSSClient>, std::less<>>{
          {std::string(oss::kAmazonS3), std::move(*s3_client)}});
  parts->services.RegisterBookRecommendations(
      std::make_shared<logic::sBookRecommendations>(*parts->storage, lists));
  parts->services.RegisterUpload(std::make_shared<logic::sUpload>(*parts->storage));

  // 5. The ad-event service with its state machine; the queue-client registry starts empty.
  parts->services.RegisterAds(
      std::make_shared<logic::sAds>(logic::AdsSettings{.aes_key = cfg.StringOr("ads.aesKey", ""),
                                                       .aes_iv = cfg.StringOr("ads.aesIv", ""),
                                                       .queue = cfg.StringOr("sqs.ads", "")},
                                    std::make_shared<const mqtt::Registry>()));

  // 6. The HTTP server and the two route groups.
  parts->controllers = std::make_unique<Controllers>(parts->services);
  fw::http::Router router;
  // The catalogue's lists read its generations in the round trip of their token check.
  DeclareRoutes(router, *parts->controllers, *parts->tokens, *parts->enforcer,
                parts->catalogue->GenerationKeys());

  RaiseOpenFileLimit();
  auto options = ServerOptions(cfg);
  if (!options) return fw::Fail(options.error());
  parts->drain_delay = std::chrono::seconds(options->drain_delay_s);
  fw::db::Database* database = parts->database.get();
  options->context = [database](fw::RequestState& state) { return fw::Ctx(database, &state); };
  options->static_files = WebMounts(cfg, store_url);
  const logic::catalogue::Catalogue* catalogue_figures = parts->catalogue.get();
  fw::redis::Pool* redis = parts->redis.get();
  options->more_metrics = [catalogue_figures, database, redis] {
    return catalogue_figures->Metrics() + OperationsMetrics(*database, *redis);
  };
  options->ready = [database, redis] {
    return database->Ping().has_value() && redis->Ping().has_value();
  };
  parts->server = std::make_unique<fw::http::Server>(std::move(*options), std::move(router));
  return std::unique_ptr<App>(new App(std::move(parts)));
}

fw::Status App::Start() {
  return parts_->server->Start();
}
int App::port() const {
  return parts_->server->port();
}
void App::Drain() {
  parts_->server->Drain();
}
std::chrono::seconds App::drain_delay() const {
  return parts_->drain_delay;
}
void App::Stop() {
  parts_->server->Stop();
}
password::HashPool& App::hash_pool() {
  return *parts_->hashing;
}
const service::Registry& App::services() const {
  return parts_->services;
}
const logic::catalogue::Catalogue& App::catalogue() const {
  return *parts_->catalogue;
}

}  // namespace cmd
