-- Gram indexes of the searched text columns: book titles, chapter titles, authors' pen names.
-- For every live row, each substring of 2 and of 3 characters of its text, with the row's id,
-- in a column of the text's collation (utf8mb4_unicode_ci, so 'A' and 'a' are one gram). A
-- search for LIKE '%text%' looks up a few grams of the text's literal runs and lets the row's
-- own LIKE decide (framework/db/text_index.h says why no matching row is missed).
--
-- Triggers write the grams in the transaction of the row's own write: a rolled-back write
-- leaves them as they were, and no write path (the server's units of work, a tool's statement,
-- a bulk load) can leave a row out. The triggers only add grams (a new text, a row live again)
-- and remove them only with a row deleted for good: the grams of a text before an edit, and of
-- a soft-deleted row, stay and only cost (the row's own LIKE and `deleted_at` decide). Removing
-- them on an edit would lose grams: an UPDATE IGNORE whose row change is refused by a unique key
-- keeps what its triggers did. The triggers exist before the grams of the rows already stored
-- are written, so that a row written while this file runs is indexed by its trigger; the rows
-- before are indexed in batches of ids, each batch its own transaction (no lock is held on more
-- than one batch at a time).
--
-- A server that writes binary logs lets an account without SUPER create triggers only with
-- log_bin_trust_function_creators=1 (safe with binlog_format=ROW; docs/DEPLOYMENT.md).
--
-- Every statement can run again: a file that fails half-way is run from its start.

-- The positions 1 to 255 in a text, which the triggers and the first build take the grams at.
CREATE TABLE IF NOT EXISTS `text_gram_positions` (
  `n` SMALLINT NOT NULL,
  PRIMARY KEY (`n`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO `text_gram_positions` (`n`)
WITH RECURSIVE p (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 255)
SELECT n FROM p;

CREATE TABLE IF NOT EXISTS `book_title_grams` (
  `gram` VARCHAR(3) NOT NULL,
  `book_id` BIGINT NOT NULL,
  PRIMARY KEY (`gram`, `book_id`),
  KEY idx_book_title_grams_book (`book_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `chapter_title_grams` (
  `gram` VARCHAR(3) NOT NULL,
  `chapter_id` BIGINT NOT NULL,
  PRIMARY KEY (`gram`, `chapter_id`),
  KEY idx_chapter_title_grams_chapter (`chapter_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `author_pen_name_grams` (
  `gram` VARCHAR(3) NOT NULL,
  `author_id` BIGINT NOT NULL,
  PRIMARY KEY (`gram`, `author_id`),
  KEY idx_author_pen_name_grams_author (`author_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

DROP TRIGGER IF EXISTS `books_title_grams_insert`;
DROP TRIGGER IF EXISTS `books_title_grams_update`;
DROP TRIGGER IF EXISTS `books_title_grams_delete`;

DELIMITER //
CREATE TRIGGER `books_title_grams_insert` AFTER INSERT ON `books` FOR EACH ROW
BEGIN
  IF NEW.`deleted_at` IS NULL THEN
    INSERT INTO `book_title_grams` (`gram`, `book_id`)
      SELECT SUBSTRING(NEW.`title`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`title`)
      UNION ALL
      SELECT SUBSTRING(NEW.`title`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`title`)
      ON DUPLICATE KEY UPDATE `book_id` = `book_title_grams`.`book_id`;
  END IF;
END //

CREATE TRIGGER `books_title_grams_update` AFTER UPDATE ON `books` FOR EACH ROW
BEGIN
  -- Texts compared as bytes: texts equal under the collation ('a' and 'a ') can have other
  -- grams. The grams of the text before stay (see above).
  IF NEW.`deleted_at` IS NULL AND (OLD.`id` <> NEW.`id` OR OLD.`deleted_at` IS NOT NULL
      OR CAST(OLD.`title` AS BINARY) <> CAST(NEW.`title` AS BINARY)) THEN
    INSERT INTO `book_title_grams` (`gram`, `book_id`)
      SELECT SUBSTRING(NEW.`title`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`title`)
      UNION ALL
      SELECT SUBSTRING(NEW.`title`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`title`)
      ON DUPLICATE KEY UPDATE `book_id` = `book_title_grams`.`book_id`;
  END IF;
END //

CREATE TRIGGER `books_title_grams_delete` AFTER DELETE ON `books` FOR EACH ROW
  DELETE FROM `book_title_grams` WHERE `book_id` = OLD.`id` //
DELIMITER ;

DROP TRIGGER IF EXISTS `chapters_title_grams_insert`;
DROP TRIGGER IF EXISTS `chapters_title_grams_update`;
DROP TRIGGER IF EXISTS `chapters_title_grams_delete`;

DELIMITER //
CREATE TRIGGER `chapters_title_grams_insert` AFTER INSERT ON `chapters` FOR EACH ROW
BEGIN
  IF NEW.`deleted_at` IS NULL THEN
    INSERT INTO `chapter_title_grams` (`gram`, `chapter_id`)
      SELECT SUBSTRING(NEW.`title`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`title`)
      UNION ALL
      SELECT SUBSTRING(NEW.`title`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`title`)
      ON DUPLICATE KEY UPDATE `chapter_id` = `chapter_title_grams`.`chapter_id`;
  END IF;
END //

CREATE TRIGGER `chapters_title_grams_update` AFTER UPDATE ON `chapters` FOR EACH ROW
BEGIN
  -- Texts compared as bytes: texts equal under the collation ('a' and 'a ') can have other
  -- grams. The grams of the text before stay (see above).
  IF NEW.`deleted_at` IS NULL AND (OLD.`id` <> NEW.`id` OR OLD.`deleted_at` IS NOT NULL
      OR CAST(OLD.`title` AS BINARY) <> CAST(NEW.`title` AS BINARY)) THEN
    INSERT INTO `chapter_title_grams` (`gram`, `chapter_id`)
      SELECT SUBSTRING(NEW.`title`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`title`)
      UNION ALL
      SELECT SUBSTRING(NEW.`title`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`title`)
      ON DUPLICATE KEY UPDATE `chapter_id` = `chapter_title_grams`.`chapter_id`;
  END IF;
END //

CREATE TRIGGER `chapters_title_grams_delete` AFTER DELETE ON `chapters` FOR EACH ROW
  DELETE FROM `chapter_title_grams` WHERE `chapter_id` = OLD.`id` //
DELIMITER ;

DROP TRIGGER IF EXISTS `authors_pen_name_grams_insert`;
DROP TRIGGER IF EXISTS `authors_pen_name_grams_update`;
DROP TRIGGER IF EXISTS `authors_pen_name_grams_delete`;

DELIMITER //
CREATE TRIGGER `authors_pen_name_grams_insert` AFTER INSERT ON `authors` FOR EACH ROW
BEGIN
  IF NEW.`deleted_at` IS NULL THEN
    INSERT INTO `author_pen_name_grams` (`gram`, `author_id`)
      SELECT SUBSTRING(NEW.`pen_name`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`pen_name`)
      UNION ALL
      SELECT SUBSTRING(NEW.`pen_name`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`pen_name`)
      ON DUPLICATE KEY UPDATE `author_id` = `author_pen_name_grams`.`author_id`;
  END IF;
END //

CREATE TRIGGER `authors_pen_name_grams_update` AFTER UPDATE ON `authors` FOR EACH ROW
BEGIN
  -- Texts compared as bytes: texts equal under the collation ('a' and 'a ') can have other
  -- grams. The grams of the text before stay (see above).
  IF NEW.`deleted_at` IS NULL AND (OLD.`id` <> NEW.`id` OR OLD.`deleted_at` IS NOT NULL
      OR CAST(OLD.`pen_name` AS BINARY) <> CAST(NEW.`pen_name` AS BINARY)) THEN
    INSERT INTO `author_pen_name_grams` (`gram`, `author_id`)
      SELECT SUBSTRING(NEW.`pen_name`, p.`n`, 2), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` < CHAR_LENGTH(NEW.`pen_name`)
      UNION ALL
      SELECT SUBSTRING(NEW.`pen_name`, p.`n`, 3), NEW.`id` FROM `text_gram_positions` p
        WHERE p.`n` + 1 < CHAR_LENGTH(NEW.`pen_name`)
      ON DUPLICATE KEY UPDATE `author_id` = `author_pen_name_grams`.`author_id`;
  END IF;
END //

CREATE TRIGGER `authors_pen_name_grams_delete` AFTER DELETE ON `authors` FOR EACH ROW
  DELETE FROM `author_pen_name_grams` WHERE `author_id` = OLD.`id` //
DELIMITER ;

DROP PROCEDURE IF EXISTS `brimlet_fill_text_grams`;

DELIMITER //
CREATE PROCEDURE `brimlet_fill_text_grams`()
BEGIN
  DECLARE low BIGINT DEFAULT 0;
  DECLARE top BIGINT DEFAULT 0;
  SET low = 0;
  SELECT COALESCE(MAX(`id`), 0) INTO top FROM `books`;
  WHILE low <= top DO
    INSERT INTO `book_title_grams` (`gram`, `book_id`)
      SELECT SUBSTRING(r.`title`, p.`n`, 2), r.`id` FROM `books` r JOIN `text_gram_positions` p
        ON p.`n` < CHAR_LENGTH(r.`title`)
        WHERE r.`id` >= low AND r.`id` < low + 2000 AND r.`deleted_at` IS NULL
      UNION ALL
      SELECT SUBSTRING(r.`title`, p.`n`, 3), r.`id` FROM `books` r JOIN `text_gram_positions` p
        ON p.`n` + 1 < CHAR_LENGTH(r.`title`)
        WHERE r.`id` >= low AND r.`id` < low + 2000 AND r.`deleted_at` IS NULL
      ON DUPLICATE KEY UPDATE `book_id` = `book_title_grams`.`book_id`;
    SET low = low + 2000;
  END WHILE;
  SET low = 0;
  SELECT COALESCE(MAX(`id`), 0) INTO top FROM `chapters`;
  WHILE low <= top DO
    INSERT INTO `chapter_title_grams` (`gram`, `chapter_id`)
      SELECT SUBSTRING(r.`title`, p.`n`, 2), r.`id` FROM `chapters` r JOIN `text_gram_positions` p
        ON p.`n` < CHAR_LENGTH(r.`title`)
        WHERE r.`id` >= low AND r.`id` < low + 5000 AND r.`deleted_at` IS NULL
      UNION ALL
      SELECT SUBSTRING(r.`title`, p.`n`, 3), r.`id` FROM `chapters` r JOIN `text_gram_positions` p
        ON p.`n` + 1 < CHAR_LENGTH(r.`title`)
        WHERE r.`id` >= low AND r.`id` < low + 5000 AND r.`deleted_at` IS NULL
      ON DUPLICATE KEY UPDATE `chapter_id` = `chapter_title_grams`.`chapter_id`;
    SET low = low + 5000;
  END WHILE;
  SET low = 0;
  SELECT COALESCE(MAX(`id`), 0) INTO top FROM `authors`;
  WHILE low <= top DO
    INSERT INTO `author_pen_name_grams` (`gram`, `author_id`)
      SELECT SUBSTRING(r.`pen_name`, p.`n`, 2), r.`id` FROM `authors` r JOIN `text_gram_positions` p
        ON p.`n` < CHAR_LENGTH(r.`pen_name`)
        WHERE r.`id` >= low AND r.`id` < low + 2000 AND r.`deleted_at` IS NULL
      UNION ALL
      SELECT SUBSTRING(r.`pen_name`, p.`n`, 3), r.`id` FROM `authors` r JOIN `text_gram_positions` p
        ON p.`n` + 1 < CHAR_LENGTH(r.`pen_name`)
        WHERE r.`id` >= low AND r.`id` < low + 2000 AND r.`deleted_at` IS NULL
      ON DUPLICATE KEY UPDATE `author_id` = `author_pen_name_grams`.`author_id`;
    SET low = low + 2000;
  END WHILE;
END //
DELIMITER ;

CALL `brimlet_fill_text_grams`();

DROP PROCEDURE IF EXISTS `brimlet_fill_text_grams`;

-- Fresh statistics: a search compares the rows of its grams with the estimated size of the
-- searched table.
ANALYZE TABLE `book_title_grams`, `chapter_title_grams`, `author_pen_name_grams`, `books`,
  `chapters`, `authors`;
