-- Folder colours and times, the folder closure table, lecture subject, archive flag and
-- description, and the lecture filter indexes.
ALTER TABLE folders ADD COLUMN color TEXT;
ALTER TABLE folders ADD COLUMN created_at INTEGER DEFAULT (CAST(strftime('%s', 'now') AS INTEGER) * 1000);
ALTER TABLE folders ADD COLUMN updated_at INTEGER DEFAULT (CAST(strftime('%s', 'now') AS INTEGER) * 1000);

CREATE TABLE IF NOT EXISTS folder_closure (
    ancestor_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    descendant_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    depth INTEGER NOT NULL,
    PRIMARY KEY (ancestor_id, descendant_id)
);
INSERT OR IGNORE INTO folder_closure (ancestor_id, descendant_id, depth)
    SELECT id, id, 0 FROM folders;
INSERT OR IGNORE INTO folder_closure (ancestor_id, descendant_id, depth)
    SELECT parent_id, id, 1 FROM folders WHERE parent_id IS NOT NULL;

ALTER TABLE lectures ADD COLUMN subject TEXT;
ALTER TABLE lectures ADD COLUMN is_archived BOOLEAN DEFAULT 0;
ALTER TABLE lectures ADD COLUMN description TEXT;

CREATE INDEX IF NOT EXISTS idx_lectures_folder ON lectures(folder_id);
CREATE INDEX IF NOT EXISTS idx_lectures_subject ON lectures(subject);
CREATE INDEX IF NOT EXISTS idx_lectures_deleted ON lectures(deleted_at);
CREATE INDEX IF NOT EXISTS idx_lectures_favorite ON lectures(is_favorite);
CREATE INDEX IF NOT EXISTS idx_lectures_archived ON lectures(is_archived);
