-- Indexes of the chapter lists: a book's live chapters in order, and all live chapters. Each
-- holds `deleted_at`, so a list's total and the ids of a page (the deferred join of deep pages)
-- are read from the index alone, without a row: the reader's list of one book and an author's
-- list over their books by the first, the administrators' list of every chapter by the second.
-- The first replaces the index on book and order. One statement: applied whole or not at all.
ALTER TABLE `chapters`
  ADD INDEX idx_chapters_book_live_sort (book_id, deleted_at, sort),
  ADD INDEX idx_chapters_live (deleted_at),
  DROP INDEX idx_chapters_book_sort;
