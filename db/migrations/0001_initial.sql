-- The first migration: the tables of the service as first built (`brimlet migrate` applies the
-- files of this folder in name order; an applied file is never edited, later changes come as new
-- files). Loading this file twice is harmless.
-- Character set utf8mb4 throughout; date-times are stored in UTC (the access layer sets the
-- session time zone to +00:00). Generated `*_live` columns are NULL for soft-deleted rows, so
-- their unique keys hold among live rows only; the access layer never selects or writes them.

CREATE TABLE IF NOT EXISTS `ad_event_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `ads_plat_id` INT NOT NULL DEFAULT 0,
  `ads_category_id` INT NOT NULL DEFAULT 0,
  `app_package` VARCHAR(255) NOT NULL DEFAULT '',
  `status` INT NOT NULL DEFAULT 0,
  `status_desc` VARCHAR(255) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_ad_event_logs_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `ad_event_transitions` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `event_id` BIGINT NOT NULL DEFAULT 0,
  `from_status` INT NULL DEFAULT NULL,
  `to_status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_ad_event_transitions_event (event_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `admins` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `username` VARCHAR(191) NOT NULL DEFAULT '',
  `password_hash` VARCHAR(255) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_admins_username (username)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `authors` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `pen_name` VARCHAR(191) NOT NULL DEFAULT '',
  `bio` TEXT NULL,
  `follower_count` INT NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `user_id_live` BIGINT AS (CASE WHEN `deleted_at` IS NULL THEN `user_id` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_authors_user_live (user_id_live),
  KEY idx_authors_user (user_id),
  KEY idx_authors_status (status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `book_ratings` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `score` DOUBLE NOT NULL DEFAULT 0,
  `comment` TEXT NULL,
  `created_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_book_ratings_user_book (user_id, book_id),
  KEY idx_book_ratings_book (book_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `book_recommendations` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `type` INT NOT NULL DEFAULT 0,
  `cover_url` VARCHAR(512) NOT NULL DEFAULT '',
  `sort_order` INT NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `book_id_live` BIGINT AS (CASE WHEN `deleted_at` IS NULL THEN `book_id` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_book_recommendations_book_type_live (book_id_live, type),
  KEY idx_book_recommendations_book (book_id),
  KEY idx_book_recommendations_type (type, sort_order)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `books` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `author_id` BIGINT NOT NULL DEFAULT 0,
  `category_id` BIGINT NOT NULL DEFAULT 0,
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `cover_url` VARCHAR(512) NOT NULL DEFAULT '',
  `description` TEXT NULL,
  `status` INT NOT NULL DEFAULT 0,
  `words_count` INT NOT NULL DEFAULT 0,
  `chapters_count` INT NOT NULL DEFAULT 0,
  `rating` DOUBLE NOT NULL DEFAULT 0,
  `read_count` BIGINT NOT NULL DEFAULT 0,
  `current_readers` BIGINT NOT NULL DEFAULT 0,
  `tags` VARCHAR(512) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `is_recommended` INT NOT NULL DEFAULT 0,
  `is_featured` INT NOT NULL DEFAULT 0,
  `is_hot` INT NOT NULL DEFAULT 0,
  `language` VARCHAR(64) NOT NULL DEFAULT '',
  `title_live` VARCHAR(255) AS (CASE WHEN `deleted_at` IS NULL THEN `title` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_books_title_live (title_live),
  KEY idx_books_author (author_id),
  KEY idx_books_category (category_id),
  KEY idx_books_recommended (is_recommended),
  KEY idx_books_featured (is_featured),
  KEY idx_books_hot (is_hot),
  KEY idx_books_title (title)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `bookshelves` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `added_at` DATETIME NULL DEFAULT NULL,
  `last_read_chapter_id` BIGINT NOT NULL DEFAULT 0,
  `last_read_percent` DOUBLE NOT NULL DEFAULT 0,
  `last_read_at` DATETIME NULL DEFAULT NULL,
  `read_status` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_bookshelves_user_book (user_id, book_id),
  KEY idx_bookshelves_book (book_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `categories` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(191) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `channel` INT NOT NULL DEFAULT 0,
  `name_live` VARCHAR(191) AS (CASE WHEN `deleted_at` IS NULL THEN `name` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_categories_name_live (name_live),
  KEY idx_categories_channel (channel)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `chapters` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `content` MEDIUMTEXT NULL,
  `word_count` INT NOT NULL DEFAULT 0,
  `sort` INT NOT NULL DEFAULT 0,
  `is_locked` INT NOT NULL DEFAULT 0,
  `required_score` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_chapters_book_sort (book_id, sort)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `feedbacks` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `content` TEXT NULL,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_feedbacks_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `sign_in_reward_details` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `rule_id` BIGINT NOT NULL DEFAULT 0,
  `day_number` INT NOT NULL DEFAULT 0,
  `reward_type` INT NOT NULL DEFAULT 0,
  `quantity` INT NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_sign_in_reward_details_rule (rule_id, day_number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `sign_in_reward_rules` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `rule_name` VARCHAR(191) NOT NULL DEFAULT '',
  `cycle_days` INT NOT NULL DEFAULT 0,
  `start_date` DATETIME NULL DEFAULT NULL,
  `end_date` DATETIME NULL DEFAULT NULL,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `rule_name_live` VARCHAR(191) AS (CASE WHEN `deleted_at` IS NULL THEN `rule_name` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_sign_in_reward_rules_name_live (rule_name_live),
  KEY idx_sign_in_reward_rules_status (status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `system` (
  `key` VARCHAR(191) NOT NULL,
  `value` TEXT NULL,
  PRIMARY KEY (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `tags` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(191) NOT NULL DEFAULT '',
  `type` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `task_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `task_id` BIGINT NOT NULL DEFAULT 0,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `reward_points` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `action_time` DATETIME NULL DEFAULT NULL,
  `status` INT NOT NULL DEFAULT 0,
  `extra` VARCHAR(1024) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_task_logs_user (user_id),
  KEY idx_task_logs_task (task_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `task_types` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(191) NOT NULL DEFAULT '',
  `description` TEXT NULL,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `tasks` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `task_type` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `description` TEXT NULL,
  `reward_points` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_tasks_type (task_type),
  KEY idx_tasks_status (status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_chapter_purchases` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `chapter_id` BIGINT NOT NULL DEFAULT 0,
  `points_used` INT NOT NULL DEFAULT 0,
  `purchase_time` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_user_chapter_purchases_user_chapter (user_id, chapter_id),
  KEY idx_user_chapter_purchases_user_book (user_id, book_id),
  KEY idx_user_chapter_purchases_chapter (chapter_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_follow_authors` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `author_id` BIGINT NOT NULL DEFAULT 0,
  `followed_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_user_follow_authors_user_author (user_id, author_id),
  KEY idx_user_follow_authors_author (author_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_points` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `points_balance` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `updated_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_user_points_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_points_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `change_type` INT NOT NULL DEFAULT 0,
  `points_change` INT NOT NULL DEFAULT 0,
  `related_order_id` BIGINT NOT NULL DEFAULT 0,
  `description` VARCHAR(512) NOT NULL DEFAULT '',
  `created_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_user_points_logs_user (user_id, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_read_history` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `chapter_id` BIGINT NOT NULL DEFAULT 0,
  `read_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_user_read_history_user_book (user_id, book_id),
  KEY idx_user_read_history_book (book_id),
  KEY idx_user_read_history_user_read (user_id, read_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_read_records` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `book_id` BIGINT NOT NULL DEFAULT 0,
  `chapter_id` BIGINT NOT NULL DEFAULT 0,
  `progress` INT NOT NULL DEFAULT 0,
  `read_at` DATETIME NULL DEFAULT NULL,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_user_read_records_user_chapter (user_id, chapter_id),
  KEY idx_user_read_records_user_book (user_id, book_id),
  KEY idx_user_read_records_chapter (chapter_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `user_sign_in_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `rule_id` BIGINT NOT NULL DEFAULT 0,
  `reward_detail_id` BIGINT NOT NULL DEFAULT 0,
  `sign_in_date` DATETIME NULL DEFAULT NULL,
  `quantity` INT NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY idx_user_sign_in_logs_user_date (user_id, sign_in_date),
  KEY idx_user_sign_in_logs_rule (rule_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `users` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `username` VARCHAR(191) NOT NULL DEFAULT '',
  `password_hash` VARCHAR(255) NOT NULL DEFAULT '',
  `avatar` VARCHAR(512) NOT NULL DEFAULT '',
  `email` VARCHAR(191) NOT NULL DEFAULT '',
  `points` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `created_at` DATETIME NULL DEFAULT NULL,
  `updated_at` DATETIME NULL DEFAULT NULL,
  `deleted_at` DATETIME NULL DEFAULT NULL,
  `background_url` VARCHAR(512) NOT NULL DEFAULT '',
  `attention_count` INT NOT NULL DEFAULT 0,
  `email_live` VARCHAR(191) AS (CASE WHEN `deleted_at` IS NULL THEN `email` END) STORED,
  PRIMARY KEY (`id`),
  UNIQUE KEY uk_users_email_live (email_live),
  KEY idx_users_email (email),
  KEY idx_users_username (username)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `policy_rule` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `p_type` VARCHAR(32) NOT NULL DEFAULT '',
  `v0` VARCHAR(255) NOT NULL DEFAULT '',
  `v1` VARCHAR(255) NOT NULL DEFAULT '',
  `v2` VARCHAR(255) NOT NULL DEFAULT '',
  `v3` VARCHAR(255) NOT NULL DEFAULT '',
  `v4` VARCHAR(255) NOT NULL DEFAULT '',
  `v5` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY idx_policy_rule_ptype (p_type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
