-- Summary level, analysis progress, extracted concepts and lecture chapters.
ALTER TABLE summaries ADD COLUMN summary_level TEXT DEFAULT 'standard';

CREATE TABLE IF NOT EXISTS analysis_modules (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    visual_done BOOLEAN DEFAULT 0,
    audio_done BOOLEAN DEFAULT 0,
    transcript_done BOOLEAN DEFAULT 0,
    ocr_done BOOLEAN DEFAULT 0,
    concept_extraction_done BOOLEAN DEFAULT 0,
    scene_segmentation_done BOOLEAN DEFAULT 0,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS extracted_concepts (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    concept_type TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    structured_data TEXT,
    source_timestamp INTEGER,
    source_screenshot_id TEXT REFERENCES screenshots(id) ON DELETE SET NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS lecture_chapters (
    id TEXT PRIMARY KEY,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    summary TEXT NOT NULL,
    start_timestamp INTEGER NOT NULL,
    end_timestamp INTEGER,
    importance TEXT DEFAULT 'normal',
    difficulty TEXT DEFAULT 'medium',
    concepts_covered TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_extracted_concepts_lecture ON extracted_concepts(lecture_id);
CREATE INDEX IF NOT EXISTS idx_lecture_chapters_lecture ON lecture_chapters(lecture_id);
