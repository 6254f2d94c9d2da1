ALTER TABLE lecture_artifacts ADD COLUMN content_hash TEXT;
