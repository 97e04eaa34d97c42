-- A book's `words_count` is the sum of its live chapters' `word_count`: each of those is an INT,
-- so the sum of two long chapters can pass the largest INT, and the chapter write that makes it
-- would fail. The sum is kept in a BIGINT (its readers already read 64-bit integers).
ALTER TABLE `books` MODIFY `words_count` BIGINT NOT NULL DEFAULT 0;
