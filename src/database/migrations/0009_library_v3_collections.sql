-- Collections, more lecture columns, the undo log and the lecture-level full-text table.
CREATE TABLE IF NOT EXISTS collections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT,
    icon TEXT,
    is_smart INTEGER NOT NULL DEFAULT 0,
    smart_rule_json TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS collection_lectures (
    collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    added_at TEXT NOT NULL,
    PRIMARY KEY (collection_id, lecture_id)
);

ALTER TABLE lectures ADD COLUMN trashed_at TEXT;
ALTER TABLE lectures ADD COLUMN custom_sort_order INTEGER;
ALTER TABLE lectures ADD COLUMN last_opened_at TEXT;
ALTER TABLE lectures ADD COLUMN last_studied_at TEXT;
ALTER TABLE lectures ADD COLUMN notes TEXT;
ALTER TABLE lectures ADD COLUMN tags_flat TEXT;

CREATE TABLE IF NOT EXISTS action_history (
    id TEXT PRIMARY KEY,
    action_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    inverse_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    undone INTEGER NOT NULL DEFAULT 0
);

-- One row per lecture, keyed by the lecture's rowid.
CREATE VIRTUAL TABLE IF NOT EXISTS lectures_fts USING fts5(
    title,
    transcript,
    summary,
    ocr_text,
    notes,
    tags_flat
);

CREATE TRIGGER IF NOT EXISTS lectures_ai AFTER INSERT ON lectures BEGIN
    INSERT INTO lectures_fts (rowid, title, notes, tags_flat)
    VALUES (new.rowid, new.title, new.notes, new.tags_flat);
END;

CREATE TRIGGER IF NOT EXISTS lectures_ad AFTER DELETE ON lectures BEGIN
    DELETE FROM lectures_fts WHERE rowid = old.rowid;
END;

CREATE TRIGGER IF NOT EXISTS lectures_au AFTER UPDATE ON lectures BEGIN
    DELETE FROM lectures_fts WHERE rowid = old.rowid;
    INSERT INTO lectures_fts (rowid, title, notes, tags_flat)
    VALUES (new.rowid, new.title, new.notes, new.tags_flat);
END;

CREATE INDEX IF NOT EXISTS idx_lectures_trashed ON lectures(trashed_at);
CREATE INDEX IF NOT EXISTS idx_collection_lectures_lecture ON collection_lectures(lecture_id);
