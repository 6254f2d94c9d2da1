-- Skip segments, automatic bookmarks, exam question predictions and professor insights.
CREATE TABLE IF NOT EXISTS lecture_skip_segments (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    segment_type TEXT NOT NULL,
    category TEXT NOT NULL,
    summary TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (lecture_id) REFERENCES lectures(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_skip_segments_lecture ON lecture_skip_segments(lecture_id);

CREATE TABLE IF NOT EXISTS auto_bookmarks (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL,
    timestamp_ms INTEGER NOT NULL,
    title TEXT NOT NULL,
    reason TEXT NOT NULL,
    screenshot_path TEXT,
    category TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (lecture_id) REFERENCES lectures(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_auto_bookmarks_lecture ON auto_bookmarks(lecture_id);

CREATE TABLE IF NOT EXISTS exam_question_predictions (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL,
    question TEXT NOT NULL,
    likelihood TEXT NOT NULL,
    explanation TEXT NOT NULL,
    references_json TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (lecture_id) REFERENCES lectures(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_exam_predictions_lecture ON exam_question_predictions(lecture_id);

CREATE TABLE IF NOT EXISTS professor_insights (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL,
    timestamp_ms INTEGER,
    insight_type TEXT NOT NULL,
    description TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (lecture_id) REFERENCES lectures(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_professor_insights_lecture ON professor_insights(lecture_id);
