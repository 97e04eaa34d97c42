-- The count of live chapters whose book is not live, and the first recount of the books'
-- counters from their rows (see 0020 and internal/logic/counters).
--
-- Every statement can run again: a file that fails half-way is run from its start.
CREATE TABLE IF NOT EXISTS `catalogue_counters` (
  `name` VARCHAR(64) NOT NULL,
  `value` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO `catalogue_counters` (`name`, `value`) VALUES ('stray_chapters', 0);

-- The counters recounted from the rows once, a thousand books per statement (each its own
-- transaction: no lock is held on more than one batch of books and their chapters at a time).
-- `brimlet recount` checks them later, and with --fix writes them the same way.
DROP PROCEDURE IF EXISTS `brimlet_recount_books`;

DELIMITER //
CREATE PROCEDURE `brimlet_recount_books`()
BEGIN
  DECLARE low BIGINT DEFAULT 0;
  DECLARE top BIGINT DEFAULT 0;
  DECLARE strays BIGINT DEFAULT 0;
  SELECT COALESCE(MAX(`id`), 0) INTO top FROM `books`;
  WHILE low <= top DO
    UPDATE `books` b SET
      b.`chapters_count` = (SELECT COUNT(*) FROM `chapters` c
                            WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL),
      b.`words_count` = (SELECT COALESCE(SUM(c.`word_count`), 0) FROM `chapters` c
                         WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL),
      b.`latest_chapter_id` = COALESCE((SELECT c.`id` FROM `chapters` c
                                        WHERE c.`book_id` = b.`id` AND c.`deleted_at` IS NULL
                                        ORDER BY c.`sort` DESC, c.`id` DESC LIMIT 1), 0),
      b.`read_count` = (SELECT COUNT(*) FROM `user_read_history` h WHERE h.`book_id` = b.`id`)
    WHERE b.`id` >= low AND b.`id` < low + 1000 AND b.`deleted_at` IS NULL;
    SET low = low + 1000;
  END WHILE;
  -- A plain read (no locks on the chapters), then the one row.
  SELECT COUNT(*) INTO strays FROM `chapters` c
  WHERE c.`deleted_at` IS NULL AND NOT EXISTS (
    SELECT 1 FROM `books` b WHERE b.`id` = c.`book_id` AND b.`deleted_at` IS NULL);
  UPDATE `catalogue_counters` SET `value` = strays WHERE `name` = 'stray_chapters';
END //
DELIMITER ;

CALL `brimlet_recount_books`();

DROP PROCEDURE IF EXISTS `brimlet_recount_books`;
