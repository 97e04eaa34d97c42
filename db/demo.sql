-- Demo data for a local server (loaded by scripts/run, never by the tests). Loading it twice
-- changes nothing. The demo administrator and reader are created by scripts/run with passwords
-- generated into the local configuration; no password lives in this file.
--
-- Pictures (covers, banners, avatars) are the objects demo/<name>.png of the S3 stand-in, put
-- there by scripts/stack (scripts/lib/demo_media.py); @demo_media is their base URL, which the
-- stack sets from its own endpoint and bucket before loading this file.
SET @demo_media = COALESCE(@demo_media, 'http://127.0.0.1:14569/books/demo');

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
-- Authors of the demo catalogue: accounts without a password (they cannot sign in), their
-- author rows (active) and their books with cover images.
INSERT IGNORE INTO `users` (`username`, `email`, `avatar`, `created_at`, `updated_at`) VALUES
  ('墨青', 'moqing@authors.example', CONCAT(@demo_media, '/moqing.png'), UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('林晚', 'linwan@authors.example', CONCAT(@demo_media, '/linwan.png'), UTC_TIMESTAMP(), UTC_TIMESTAMP()),
  ('Ada Stone', 'ada.stone@authors.example', CONCAT(@demo_media, '/adastone.png'), UTC_TIMESTAMP(), UTC_TIMESTAMP());

INSERT IGNORE INTO `authors` (`user_id`, `pen_name`, `bio`, `status`, `created_at`, `updated_at`)
SELECT u.`id`, a.`pen_name`, a.`bio`, 1, UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (
  SELECT 'moqing@authors.example' AS email, '墨青' AS pen_name, '写山海与江湖的人。' AS bio
  UNION ALL SELECT 'linwan@authors.example', '林晚', '都市与言情，慢热的故事。'
  UNION ALL SELECT 'ada.stone@authors.example', 'Ada Stone', 'Science fiction about small crews and long voyages.'
) a
JOIN `users` u ON u.`email` = a.email AND u.`deleted_at` IS NULL;

INSERT IGNORE INTO `books` (`author_id`, `category_id`, `title`, `cover_url`, `description`,
                            `status`, `words_count`, `chapters_count`, `tags`, `is_recommended`,
                            `is_featured`, `is_hot`, `language`, `created_at`, `updated_at`)
SELECT au.`id`, c.`id`, b.title, b.cover_url, b.description, 1, b.words, 0, b.tags, b.rec,
       b.featured, b.hot, b.lang, UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (
  SELECT '墨青' AS pen_name, '玄幻' AS category, '山海无垠' AS title,
         CONCAT(@demo_media, '/shanhai.png') AS cover_url,
         '少年持剑出山，踏遍九州山海。' AS description, 320000 AS words, '玄幻,热血' AS tags,
         1 AS rec, 1 AS featured, 1 AS hot, 'zh' AS lang
  UNION ALL SELECT '墨青', '历史', '长安旧梦', CONCAT(@demo_media, '/changan.png'),
         '盛唐长安，一场旧梦。', 180000, '历史,权谋', 0, 0, 1, 'zh'
  UNION ALL SELECT '林晚', '都市', '晚风与你', CONCAT(@demo_media, '/wanfeng.png'),
         '城市夜色里的一段相遇。', 150000, '都市,治愈', 1, 0, 0, 'zh'
  UNION ALL SELECT '林晚', '现代言情', '星河入梦', CONCAT(@demo_media, '/xinghe.png'),
         '她在星河下许了一个愿。', 210000, '言情,甜宠', 0, 1, 0, 'zh'
  UNION ALL SELECT 'Ada Stone', '科幻', 'The Long Drift', CONCAT(@demo_media, '/longdrift.png'),
         'Seven crew, one failing ship, four light-years to go.', 98000, 'space,crew', 1, 1, 0, 'en'
) b
JOIN `authors` au ON au.`pen_name` = b.pen_name AND au.`deleted_at` IS NULL
JOIN `categories` c ON c.`name` = b.category AND c.`deleted_at` IS NULL;

-- Recommendation slots of the demo books: shown ones (status 1) of two types in their order,
-- and one hidden slot. The one-live-recommendation-per-book-and-type key makes reruns harmless.
INSERT IGNORE INTO `book_recommendations` (`book_id`, `type`, `cover_url`, `sort_order`,
                                           `status`, `created_at`, `updated_at`)
SELECT b.`id`, r.type, r.cover_url, r.sort_order, r.status, UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (
  SELECT '山海无垠' AS title, 1 AS type, CONCAT(@demo_media, '/rec-shanhai.png') AS cover_url,
         1 AS sort_order, 1 AS status
  UNION ALL SELECT 'The Long Drift', 1, CONCAT(@demo_media, '/rec-longdrift.png'), 2, 1
  UNION ALL SELECT '晚风与你', 1, CONCAT(@demo_media, '/rec-wanfeng.png'), 3, 1
  UNION ALL SELECT '星河入梦', 2, CONCAT(@demo_media, '/rec-xinghe.png'), 4, 1
  UNION ALL SELECT '长安旧梦', 2, CONCAT(@demo_media, '/rec-changan.png'), 5, 2
) r
JOIN `books` b ON b.`title` = r.title AND b.`deleted_at` IS NULL;
-- Chapters of the demo books: the first ones free, the later ones locked (bought with points).
-- A chapter is written once: a live chapter of the same book and position keeps it out.
INSERT INTO `chapters` (`book_id`, `title`, `content`, `word_count`, `sort`, `is_locked`,
                        `required_score`, `created_at`, `updated_at`)
SELECT bk.`id`, ch.title, ch.content, CHAR_LENGTH(ch.content), ch.sort, ch.locked, ch.price,
       UTC_TIMESTAMP(), UTC_TIMESTAMP()
FROM (
  SELECT '山海无垠' AS book, 1 AS sort, '第一章 出山' AS title,
         '晨雾未散，少年背起师父留下的旧剑，沿着石阶一步步走下山去。山脚的村子炊烟刚起，他回头望了一眼云中的道观，再没有停步。' AS content,
         0 AS locked, 0 AS price
  UNION ALL SELECT '山海无垠', 2, '第二章 渡口',
         '渡口的老船夫说，过了这条江便是九州。少年把最后一枚铜钱放进他掌心，船在浪里轻轻一晃，对岸的山影慢慢清晰起来。', 0, 0
  UNION ALL SELECT '山海无垠', 3, '第三章 夜雨',
         '夜雨打在客栈的瓦上，邻桌的刀客低声说起一桩旧案。少年握紧剑柄，听见了师父的名字。', 1, 30
  UNION ALL SELECT '山海无垠', 4, '第四章 旧案',
         '二十年前的那场大火，烧掉的不只是一座山庄。卷宗里缺了一页，而那一页，正藏在他的剑鞘里。', 1, 30
  UNION ALL SELECT '长安旧梦', 1, '第一章 朱雀大街',
         '长安的春天从朱雀大街开始。她提着一盏灯，穿过熙攘的人群，去赴一个十年前的约。', 0, 0
  UNION ALL SELECT '长安旧梦', 2, '第二章 曲江宴',
         '曲江宴上，新科进士们饮酒赋诗。她在人群里认出了他，却装作从未相识。', 1, 20
  UNION ALL SELECT '晚风与你', 1, '第一章 末班车',
         '末班车上只剩他们两个人。窗外的霓虹一盏盏退后，她终于开口问：你也是在这一站下车吗？', 0, 0
  UNION ALL SELECT '晚风与你', 2, '第二章 便利店',
         '凌晨两点的便利店，关东煮冒着热气。他把最后一串萝卜让给了她。', 1, 20
  UNION ALL SELECT '星河入梦', 1, '第一章 许愿',
         '流星划过的那一刻，她闭上眼睛，许了一个连自己都不敢相信的愿望。', 0, 0
  UNION ALL SELECT '星河入梦', 2, '第二章 梦醒',
         '醒来时，窗台上多了一封信，落款是一个她从未听过的名字。', 1, 20
  UNION ALL SELECT 'The Long Drift', 1, 'Chapter 1: Wake',
         'The ship woke Mara four years early. Somewhere aft, a coolant line was singing a note it should never sing.', 0, 0
  UNION ALL SELECT 'The Long Drift', 2, 'Chapter 2: Inventory',
         'Seven sleepers, six pods still green. Mara counted twice, then a third time, and went to find out who was missing.', 0, 0
  UNION ALL SELECT 'The Long Drift', 3, 'Chapter 3: The Empty Pod',
         'The seventh pod was open and dry, its log wiped clean. Whoever had left it had done so on purpose.', 1, 25
) ch
JOIN `books` bk ON bk.`title` = ch.book AND bk.`deleted_at` IS NULL
WHERE NOT EXISTS (SELECT 1 FROM `chapters` x
                  WHERE x.`book_id` = bk.`id` AND x.`sort` = ch.sort AND x.`deleted_at` IS NULL);

-- The demo books' counters follow the chapters written here, as the server keeps them for the
-- chapters it writes (`brimlet recount` finds nothing to change).
UPDATE `books` b
SET b.`chapters_count` = (SELECT COUNT(*) FROM `chapters` c
                          WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL),
    b.`words_count` = (SELECT COALESCE(SUM(c.`word_count`), 0) FROM `chapters` c
                       WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL),
    b.`latest_chapter_id` = COALESCE((SELECT c.`id` FROM `chapters` c
                                      WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL
                                      ORDER BY c.`sort` DESC, c.`id` DESC LIMIT 1), 0)
WHERE b.`title` IN ('山海无垠', '长安旧梦', '晚风与你', '星河入梦', 'The Long Drift')
  AND b.`deleted_at` IS NULL;

-- Pictures of rows written by an earlier version (an outside picture service) or by a stack on
-- another port: the same names under this stack's base URL.
UPDATE `users` SET `avatar` = CONCAT(@demo_media, '/',
    SUBSTRING_INDEX(SUBSTRING_INDEX(`avatar`, '/seed/', -1), '/', 1), '.png')
  WHERE `email` LIKE '%@authors.example' AND `avatar` LIKE 'https://picsum.photos/seed/%';
UPDATE `books` SET `cover_url` = CONCAT(@demo_media, '/',
    SUBSTRING_INDEX(SUBSTRING_INDEX(`cover_url`, '/seed/', -1), '/', 1), '.png')
  WHERE `cover_url` LIKE 'https://picsum.photos/seed/%';
UPDATE `book_recommendations` SET `cover_url` = CONCAT(@demo_media, '/',
    SUBSTRING_INDEX(SUBSTRING_INDEX(`cover_url`, '/seed/', -1), '/', 1), '.png')
  WHERE `cover_url` LIKE 'https://picsum.photos/seed/%';
UPDATE `users` SET `avatar` = CONCAT(@demo_media, '/', SUBSTRING_INDEX(`avatar`, '/', -1))
  WHERE `avatar` REGEXP '^http://127\\.0\\.0\\.1:[0-9]+/[^/]+/demo/[a-z-]+\\.png$';
UPDATE `books` SET `cover_url` = CONCAT(@demo_media, '/', SUBSTRING_INDEX(`cover_url`, '/', -1))
  WHERE `cover_url` REGEXP '^http://127\\.0\\.0\\.1:[0-9]+/[^/]+/demo/[a-z-]+\\.png$';
UPDATE `book_recommendations`
  SET `cover_url` = CONCAT(@demo_media, '/', SUBSTRING_INDEX(`cover_url`, '/', -1))
  WHERE `cover_url` REGEXP '^http://127\\.0\\.0\\.1:[0-9]+/[^/]+/demo/[a-z-]+\\.png$';
