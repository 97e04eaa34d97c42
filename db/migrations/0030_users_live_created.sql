-- The back office's readers: new accounts per day (the dashboard counts live accounts created in
-- a range of days, from this index alone) and the readers' list newest first. One statement:
-- applied whole or not at all.
ALTER TABLE `users`
  ADD INDEX idx_users_live_created (deleted_at, created_at);
