-- A book's counters follow its chapters and readers. `chapters_count`, `words_count` and the new
-- `latest_chapter_id` (the live chapter with the highest `sort`, then id; 0 without one) are
-- written in the unit of work of every chapter create, edit, move and delete, with the book's
-- row locked; `read_count` counts the readers with a reading-history row for the book, raised
-- with a reader's first row and lowered when rows go. Live chapters whose book is not live (left
-- from before these rules, or written behind the server) are counted in `catalogue_counters`
-- ('stray_chapters'), so that the live books' `chapters_count` plus that count is the number of
-- live chapters: the total of the back office's chapter list without a filter, read from the
-- index below instead of counting millions of chapters.
--
-- One statement: applied whole or not at all. The count of stray chapters and the first recount
-- follow in 0021.
ALTER TABLE `books`
  ADD COLUMN `latest_chapter_id` BIGINT NOT NULL DEFAULT 0,
  ADD INDEX idx_books_live_chapters (deleted_at, chapters_count);
