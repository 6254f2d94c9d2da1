ALTER TABLE lectures ADD COLUMN video_path TEXT;
