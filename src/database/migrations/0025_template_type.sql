ALTER TABLE lectures ADD COLUMN template_type TEXT DEFAULT 'general';
