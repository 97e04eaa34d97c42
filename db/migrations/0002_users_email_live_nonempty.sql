-- Accounts without an e-mail (those the back office makes for new authors) do not take part in
-- the one-live-account-per-e-mail key: an empty e-mail is no e-mail. Rerunning is harmless.
ALTER TABLE `users`
  MODIFY COLUMN `email_live` VARCHAR(191)
    AS (CASE WHEN `deleted_at` IS NULL AND `email` <> '' THEN `email` END) STORED;
