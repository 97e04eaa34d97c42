-- Sign-ins per calendar day of the sign-in zone, counted from the live rows' day alone (the
-- generated day column is NULL for deleted rows). One statement: applied whole or not at all.
ALTER TABLE `user_sign_in_logs`
  ADD INDEX idx_user_sign_in_logs_day_live (sign_in_day_live);
