-- Indexes for the reader's book list: live books newest first, as a whole and within an author,
-- a category or a promotion flag, so a page reads its rows in index order instead of sorting
-- every match. Each composite index starts with the column of the single-column index it
-- replaces. One statement: applied whole or not at all.
ALTER TABLE `books`
  ADD INDEX idx_books_live_created (deleted_at, created_at),
  ADD INDEX idx_books_author_live_created (author_id, deleted_at, created_at),
  ADD INDEX idx_books_category_live_created (category_id, deleted_at, created_at),
  ADD INDEX idx_books_recommended_live_created (is_recommended, deleted_at, created_at),
  ADD INDEX idx_books_featured_live_created (is_featured, deleted_at, created_at),
  ADD INDEX idx_books_hot_live_created (is_hot, deleted_at, created_at),
  DROP INDEX idx_books_author,
  DROP INDEX idx_books_category,
  DROP INDEX idx_books_recommended,
  DROP INDEX idx_books_featured,
  DROP INDEX idx_books_hot;
