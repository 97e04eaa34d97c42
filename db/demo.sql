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

-- One active sign-in rule with a week of daily rewards (the rule's name is unique among live
-- rules; its details are written only while it has none).
INSERT IGNORE INTO `sign_in_reward_rules`
  (`rule_name`, `cycle_days`, `start_date`, `end_date`, `status`, `created_at`, `updated_at`)
VALUES ('七日签到', 7, '2026-01-01 00:00:00', '2026-12-31 23:59:59', 1, UTC_TIMESTAMP(), UTC_TIMESTAMP());

INSERT INTO `sign_in_reward_details`
  (`rule_id`, `day_number`, `reward_type`, `quantity`, `status`, `created_at`, `updated_at`)
SELECT r.`id`, d.`day`, 1, d.`quantity`, 0, UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM `sign_in_reward_rules` r
JOIN (SELECT 1 AS `day`, 10 AS `quantity` UNION ALL SELECT 2, 10 UNION ALL SELECT 3, 20
      UNION ALL SELECT 4, 0 UNION ALL SELECT 5, 30 UNION ALL SELECT 6, 0
      UNION ALL SELECT 7, 50) d
WHERE r.`rule_name` = '七日签到' AND r.`deleted_at` IS NULL
  AND NOT EXISTS (SELECT 1 FROM `sign_in_reward_details` x
                  WHERE x.`rule_id` = r.`id` AND x.`deleted_at` IS NULL);

-- A few tasks (written once: a live task of the same title keeps it from being added again).
INSERT INTO `tasks`
  (`task_type`, `title`, `description`, `reward_points`, `status`, `created_at`, `updated_at`)
SELECT t.`task_type`, t.`title`, t.`description`, t.`reward_points`, t.`status`,
       UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (SELECT 1 AS `task_type`, '首次登录' AS `title`, '首次登录 App 即得积分' AS `description`,
             20 AS `reward_points`, 1 AS `status`
      UNION ALL SELECT 2, '观看广告', '完整观看一段广告视频', 5, 1
      UNION ALL SELECT 3, '发布书籍', '作者发布第一本书', 100, 1
      UNION ALL SELECT 2, '观看长广告', '暂未开放', 15, 2) t
WHERE NOT EXISTS (SELECT 1 FROM `tasks` x WHERE x.`title` = t.`title` AND x.`deleted_at` IS NULL);
