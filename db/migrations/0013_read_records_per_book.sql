-- One read record per reader, book and chapter: a report looks its record up by all three, so
-- a chapter first recorded under its own book and then reported under another book gets a
-- second record instead of failing on a key over reader and chapter alone. One statement, so it
-- is applied whole or not at all.
ALTER TABLE `user_read_records`
  ADD UNIQUE KEY uk_user_read_records_user_book_chapter (user_id, book_id, chapter_id),
  DROP INDEX uk_user_read_records_user_chapter;
