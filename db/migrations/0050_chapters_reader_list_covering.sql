-- The reader's chapter list of a book reads every column it shows from one index: a book's live
-- chapters in order with their title, length, lock, price and time. The list then walks a few
-- index pages instead of the rows themselves, which hold the chapters' text (most of the table),
-- so its cost stays flat as the catalogue grows past what the buffer pool holds. It replaces the
-- index on book, deletion and order (the same first columns: the totals and the pages' ids of
-- the other chapter lists read it as before). Built online (writes go on meanwhile); one
-- statement: applied whole or not at all.
ALTER TABLE `chapters`
  ADD INDEX idx_chapters_book_live_list (book_id, deleted_at, sort, title, word_count, is_locked,
    required_score, updated_at),
  DROP INDEX idx_chapters_book_live_sort,
  ALGORITHM = INPLACE, LOCK = NONE;
