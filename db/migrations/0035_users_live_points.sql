-- The back office's readers ordered by their balance: live accounts by points (then id, which
-- every secondary index holds), read in index order instead of sorting every account. One
-- statement: applied whole or not at all.
ALTER TABLE `users`
  ADD INDEX idx_users_live_points (deleted_at, points);
