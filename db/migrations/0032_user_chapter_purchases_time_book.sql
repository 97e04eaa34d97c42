-- Purchases by time and by book: the dashboard's purchases per day and its top books (a range
-- of purchase times, grouped by book), an author's figures per own book (all purchases of a
-- book, and of a range of days), and one reader's purchases newest first. Each index holds the
-- columns its aggregate reads. One statement: applied whole or not at all.
ALTER TABLE `user_chapter_purchases`
  ADD INDEX idx_user_chapter_purchases_time_book (purchase_time, book_id, points_used),
  ADD INDEX idx_user_chapter_purchases_book_time (book_id, purchase_time, points_used),
  ADD INDEX idx_user_chapter_purchases_user_time (user_id, purchase_time);
