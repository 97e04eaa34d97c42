-- Demo data for a local server (loaded by scripts/run, never by the tests). Loading it twice
-- changes nothing. The demo administrator and reader are created by scripts/run with passwords
-- generated into the local configuration; no password lives in this file.

INSERT INTO `system` (`key`, `value`)
VALUES ('version', '{"ios":{"version":"1.0.0","url":"https://apps.example.com/ios","force":"false"},"android":{"version":"1.0.0","url":"https://apps.example.com/android.apk","force":"false"}}')
ON DUPLICATE KEY UPDATE `key` = `key`;

INSERT IGNORE INTO `categories` (`name`, `channel`, `created_at`, `updated_at`) VALUES
  ('玄幻', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('都市', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('历史', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('科幻', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('古代言情', 2, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('现代言情', 2, UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('幻想言情', 2, UTC_TIMESTAMP(), UTC_TIMESTAMP());
