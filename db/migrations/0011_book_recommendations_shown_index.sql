-- The reader app lists shown recommendations (status 1) by position: one index range, read in
-- order (InnoDB appends the primary key, so equal positions come by id).
CREATE INDEX idx_book_recommendations_status_sort
  ON `book_recommendations` (`status`, `sort_order`);
