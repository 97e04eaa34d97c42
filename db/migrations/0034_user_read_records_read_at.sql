-- Readers who reported reading progress per day: the distinct readers of read records by the
-- time of their last report, counted from this index alone. One statement: applied whole or not
-- at all.
ALTER TABLE `user_read_records`
  ADD INDEX idx_user_read_records_read_user (read_at, user_id);
