-- Soft deletion and labels for lectures, key frames, spaced repetition on flashcards,
-- artifacts, timeline, note history, embeddings and quiz sessions.
ALTER TABLE lectures ADD COLUMN deleted_at INTEGER;
ALTER TABLE lectures ADD COLUMN color_label TEXT;
ALTER TABLE lectures ADD COLUMN course TEXT;
ALTER TABLE lectures ADD COLUMN semester TEXT;
ALTER TABLE lectures ADD COLUMN teacher TEXT;

ALTER TABLE screenshots ADD COLUMN is_key_frame INTEGER DEFAULT 0;
ALTER TABLE screenshots ADD COLUMN change_reason TEXT;
ALTER TABLE screenshots ADD COLUMN phash TEXT;

ALTER TABLE flashcards ADD COLUMN ease_factor REAL DEFAULT 2.5;
ALTER TABLE flashcards ADD COLUMN interval_days INTEGER DEFAULT 1;
ALTER TABLE flashcards ADD COLUMN next_review_at INTEGER;
ALTER TABLE flashcards ADD COLUMN difficulty TEXT DEFAULT 'medium';

ALTER TABLE chat_messages ADD COLUMN references_json TEXT;

CREATE TABLE IF NOT EXISTS lecture_artifacts (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    artifact_type TEXT NOT NULL,
    content_json TEXT NOT NULL,
    generated_at INTEGER NOT NULL,
    model_used TEXT NOT NULL,
    version INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'done'
);
CREATE INDEX IF NOT EXISTS idx_artifacts_lecture_type ON lecture_artifacts(lecture_id, artifact_type);

-- event_type: slide_change, topic_change, code_appeared, formula_appeared, question_asked,
-- important_explanation, bookmark, ai_insight
CREATE TABLE IF NOT EXISTS timeline_events (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    event_type TEXT NOT NULL,
    timestamp_ms INTEGER NOT NULL,
    label TEXT NOT NULL,
    screenshot_id TEXT REFERENCES screenshots(id)
);
CREATE INDEX IF NOT EXISTS idx_timeline_lecture ON timeline_events(lecture_id, timestamp_ms);

CREATE TABLE IF NOT EXISTS smart_collections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    filter_json TEXT NOT NULL,
    created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS note_versions (
    id TEXT PRIMARY KEY,
    note_id TEXT REFERENCES notes(id) ON DELETE CASCADE,
    content TEXT NOT NULL,
    saved_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS recently_viewed (
    lecture_id TEXT REFERENCES lectures(id) ON DELETE CASCADE,
    viewed_at INTEGER NOT NULL,
    PRIMARY KEY (lecture_id)
);

CREATE TABLE IF NOT EXISTS study_patterns (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    pattern_type TEXT NOT NULL,
    frequency INTEGER DEFAULT 1,
    success_rate REAL DEFAULT 0.0,
    last_detected DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vector_chunks (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL,
    chunk_text TEXT NOT NULL,
    embedding_json TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS embeddings (
    id TEXT PRIMARY KEY,
    source_type TEXT NOT NULL,
    source_id TEXT NOT NULL,
    lecture_id TEXT REFERENCES lectures(id) ON DELETE CASCADE,
    embedding_blob BLOB NOT NULL,
    model TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_embeddings_source ON embeddings(source_type, source_id);

CREATE TABLE IF NOT EXISTS quiz_sessions (
    id TEXT PRIMARY KEY,
    lecture_id TEXT REFERENCES lectures(id) ON DELETE CASCADE,
    mode TEXT NOT NULL,
    time_limit_seconds INTEGER,
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    score_pct REAL,
    answers_json TEXT
);
