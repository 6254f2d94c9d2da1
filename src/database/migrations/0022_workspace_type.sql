ALTER TABLE lectures ADD COLUMN workspace_type TEXT DEFAULT 'lecture';
