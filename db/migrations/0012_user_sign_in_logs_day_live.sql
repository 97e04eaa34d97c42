-- One paid sign-in per reader, rule and calendar date. `sign_in_date` holds the wall-clock time
-- of the sign-in zone (setting activity.signInZone), so its date part is the calendar date the
-- duplicate test compares; the generated column carries that date for live rows and NULL for
-- soft-deleted ones, and the unique key over reader, rule and date is the backstop of the
-- service's own check. A database that already holds two live sign-ins of one reader for one
-- rule on one date refuses the key: soft-delete the extra rows first. One statement: applied whole or not at all.
ALTER TABLE `user_sign_in_logs`
  ADD COLUMN `sign_in_day_live` DATE
    AS (CASE WHEN `deleted_at` IS NULL THEN CAST(`sign_in_date` AS DATE) END) STORED,
  ADD UNIQUE KEY uk_user_sign_in_logs_day_live (user_id, rule_id, sign_in_day_live);
