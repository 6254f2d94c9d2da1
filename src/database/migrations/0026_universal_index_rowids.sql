-- The update and delete triggers of the universal index found the old entry by entity_type
-- and entity_id, which the full-text table cannot index: every change read the whole index.
-- global_search_rowids records which full-text row holds which entity, and the triggers below
-- delete by rowid through it. The entries they leave are those of the triggers they replace.
CREATE TABLE IF NOT EXISTS global_search_rowids (
    fts_rowid INTEGER NOT NULL,
    entity_type TEXT,
    entity_id TEXT
);
CREATE INDEX IF NOT EXISTS idx_global_search_rowids_entity ON global_search_rowids(entity_type, entity_id);

-- Every entry already in the index (this text may also run again to fill a gap).
DELETE FROM global_search_rowids;
INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
SELECT rowid, entity_type, entity_id FROM global_search_index;

-- Everything below is generated from the entity table in src/services/search/index_mapping.cpp
-- (a unit test regenerates it and compares). Once released, this text never changes.

-- lectures
DROP TRIGGER IF EXISTS search_lectures_ai;
DROP TRIGGER IF EXISTS search_lectures_au;
DROP TRIGGER IF EXISTS search_lectures_ad;

CREATE TRIGGER IF NOT EXISTS search_lectures_ai AFTER INSERT ON lectures BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('lecture', new.id, NULL, new.title, new.course_label || ' ' || COALESCE(new.tags_flat, ''), json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester));
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'lecture', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, last_opened_at, is_favorite, is_pinned)
    VALUES ('lecture', new.id, coalesce(new.updated_at, datetime('now')), new.last_opened_at, coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0));
END;

CREATE TRIGGER IF NOT EXISTS search_lectures_au AFTER UPDATE ON lectures BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id)
        AND entity_type = 'lecture' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'lecture' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('lecture', new.id, NULL, new.title, new.course_label || ' ' || COALESCE(new.tags_flat, ''), json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester));
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'lecture', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, last_opened_at, is_favorite, is_pinned)
    VALUES ('lecture', new.id, coalesce(new.updated_at, datetime('now')), new.last_opened_at, coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0));
END;

CREATE TRIGGER IF NOT EXISTS search_lectures_ad AFTER DELETE ON lectures BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id)
        AND entity_type = 'lecture' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'lecture' AND entity_id = old.id;
END;

-- folders
DROP TRIGGER IF EXISTS search_folders_ai;
DROP TRIGGER IF EXISTS search_folders_au;
DROP TRIGGER IF EXISTS search_folders_ad;

CREATE TRIGGER IF NOT EXISTS search_folders_ai AFTER INSERT ON folders BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('folder', new.id, NULL, new.name, new.description, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'folder', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('folder', new.id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_folders_au AFTER UPDATE ON folders BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id)
        AND entity_type = 'folder' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'folder' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('folder', new.id, NULL, new.name, new.description, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'folder', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('folder', new.id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_folders_ad AFTER DELETE ON folders BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id)
        AND entity_type = 'folder' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'folder' AND entity_id = old.id;
END;

-- collections
DROP TRIGGER IF EXISTS search_collections_ai;
DROP TRIGGER IF EXISTS search_collections_au;
DROP TRIGGER IF EXISTS search_collections_ad;

CREATE TRIGGER IF NOT EXISTS search_collections_ai AFTER INSERT ON collections BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('collection', new.id, NULL, new.name, NULL, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'collection', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('collection', new.id, coalesce(new.updated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_collections_au AFTER UPDATE ON collections BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id)
        AND entity_type = 'collection' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'collection' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('collection', new.id, NULL, new.name, NULL, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'collection', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('collection', new.id, coalesce(new.updated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_collections_ad AFTER DELETE ON collections BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id)
        AND entity_type = 'collection' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'collection' AND entity_id = old.id;
END;

-- transcripts
DROP TRIGGER IF EXISTS search_transcripts_ai;
DROP TRIGGER IF EXISTS search_transcripts_au;
DROP TRIGGER IF EXISTS search_transcripts_ad;

CREATE TRIGGER IF NOT EXISTS search_transcripts_ai AFTER INSERT ON transcripts BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('transcript', new.id, new.lecture_id, NULL, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'transcript', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('transcript', new.id, new.lecture_id, coalesce(new.generated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_transcripts_au AFTER UPDATE ON transcripts BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id)
        AND entity_type = 'transcript' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'transcript' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('transcript', new.id, new.lecture_id, NULL, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'transcript', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('transcript', new.id, new.lecture_id, coalesce(new.generated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_transcripts_ad AFTER DELETE ON transcripts BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id)
        AND entity_type = 'transcript' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'transcript' AND entity_id = old.id;
END;

-- screenshots
DROP TRIGGER IF EXISTS search_screenshots_ai;
DROP TRIGGER IF EXISTS search_screenshots_au;
DROP TRIGGER IF EXISTS search_screenshots_ad;

CREATE TRIGGER IF NOT EXISTS search_screenshots_ai AFTER INSERT ON screenshots BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('screenshot', new.id, new.lecture_id, NULL, new.ocr_text, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'screenshot', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('screenshot', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_screenshots_au AFTER UPDATE ON screenshots BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id)
        AND entity_type = 'screenshot' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'screenshot' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('screenshot', new.id, new.lecture_id, NULL, new.ocr_text, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'screenshot', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('screenshot', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_screenshots_ad AFTER DELETE ON screenshots BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id)
        AND entity_type = 'screenshot' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'screenshot' AND entity_id = old.id;
END;

-- lecture_artifacts
DROP TRIGGER IF EXISTS search_artifacts_ai;
DROP TRIGGER IF EXISTS search_artifacts_au;
DROP TRIGGER IF EXISTS search_artifacts_ad;

CREATE TRIGGER IF NOT EXISTS search_artifacts_ai AFTER INSERT ON lecture_artifacts BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES (new.artifact_type, new.id, new.lecture_id, NULL, new.content_json, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), new.artifact_type, new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES (new.artifact_type, new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_artifacts_au AFTER UPDATE ON lecture_artifacts BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id)
        AND entity_type = old.artifact_type AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = old.artifact_type AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES (new.artifact_type, new.id, new.lecture_id, NULL, new.content_json, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), new.artifact_type, new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES (new.artifact_type, new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_artifacts_ad AFTER DELETE ON lecture_artifacts BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id)
        AND entity_type = old.artifact_type AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = old.artifact_type AND entity_id = old.id;
END;

-- notes
DROP TRIGGER IF EXISTS search_notes_ai;
DROP TRIGGER IF EXISTS search_notes_au;
DROP TRIGGER IF EXISTS search_notes_ad;

CREATE TRIGGER IF NOT EXISTS search_notes_ai AFTER INSERT ON notes BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('note', new.id, new.lecture_id, NULL, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'note', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('note', new.id, new.lecture_id, coalesce(new.updated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_notes_au AFTER UPDATE ON notes BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id)
        AND entity_type = 'note' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'note' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('note', new.id, new.lecture_id, NULL, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'note', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('note', new.id, new.lecture_id, coalesce(new.updated_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_notes_ad AFTER DELETE ON notes BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id)
        AND entity_type = 'note' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'note' AND entity_id = old.id;
END;

-- flashcards
DROP TRIGGER IF EXISTS search_flashcards_ai;
DROP TRIGGER IF EXISTS search_flashcards_au;
DROP TRIGGER IF EXISTS search_flashcards_ad;

CREATE TRIGGER IF NOT EXISTS search_flashcards_ai AFTER INSERT ON flashcards BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('flashcard', new.id, new.lecture_id, new.question, new.answer, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'flashcard', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('flashcard', new.id, new.lecture_id, coalesce(new.created_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_flashcards_au AFTER UPDATE ON flashcards BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id)
        AND entity_type = 'flashcard' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'flashcard' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('flashcard', new.id, new.lecture_id, new.question, new.answer, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'flashcard', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('flashcard', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_flashcards_ad AFTER DELETE ON flashcards BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id)
        AND entity_type = 'flashcard' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'flashcard' AND entity_id = old.id;
END;

-- quizzes
DROP TRIGGER IF EXISTS search_quizzes_ai;
DROP TRIGGER IF EXISTS search_quizzes_au;
DROP TRIGGER IF EXISTS search_quizzes_ad;

CREATE TRIGGER IF NOT EXISTS search_quizzes_ai AFTER INSERT ON quizzes BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('quiz', new.id, new.lecture_id, new.question, new.options, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'quiz', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('quiz', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_quizzes_au AFTER UPDATE ON quizzes BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id)
        AND entity_type = 'quiz' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'quiz' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('quiz', new.id, new.lecture_id, new.question, new.options, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'quiz', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('quiz', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_quizzes_ad AFTER DELETE ON quizzes BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id)
        AND entity_type = 'quiz' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'quiz' AND entity_id = old.id;
END;

-- timeline_events
DROP TRIGGER IF EXISTS search_timeline_ai;
DROP TRIGGER IF EXISTS search_timeline_au;
DROP TRIGGER IF EXISTS search_timeline_ad;

CREATE TRIGGER IF NOT EXISTS search_timeline_ai AFTER INSERT ON timeline_events BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('timeline_event', new.id, new.lecture_id, new.label, new.event_type, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'timeline_event', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('timeline_event', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_timeline_au AFTER UPDATE ON timeline_events BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id)
        AND entity_type = 'timeline_event' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'timeline_event' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('timeline_event', new.id, new.lecture_id, new.label, new.event_type, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'timeline_event', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('timeline_event', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_timeline_ad AFTER DELETE ON timeline_events BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id)
        AND entity_type = 'timeline_event' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'timeline_event' AND entity_id = old.id;
END;

-- bookmarks
DROP TRIGGER IF EXISTS search_bookmarks_ai;
DROP TRIGGER IF EXISTS search_bookmarks_au;
DROP TRIGGER IF EXISTS search_bookmarks_ad;

CREATE TRIGGER IF NOT EXISTS search_bookmarks_ai AFTER INSERT ON bookmarks BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('bookmark', new.id, new.lecture_id, new.label, new.note, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'bookmark', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('bookmark', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_bookmarks_au AFTER UPDATE ON bookmarks BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id)
        AND entity_type = 'bookmark' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'bookmark' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('bookmark', new.id, new.lecture_id, new.label, new.note, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'bookmark', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('bookmark', new.id, new.lecture_id, datetime('now'));
END;

CREATE TRIGGER IF NOT EXISTS search_bookmarks_ad AFTER DELETE ON bookmarks BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id)
        AND entity_type = 'bookmark' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'bookmark' AND entity_id = old.id;
END;

-- conversations
DROP TRIGGER IF EXISTS search_conversations_ai;
DROP TRIGGER IF EXISTS search_conversations_au;
DROP TRIGGER IF EXISTS search_conversations_ad;

CREATE TRIGGER IF NOT EXISTS search_conversations_ai AFTER INSERT ON conversations BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('conversation', new.id, NULL, new.title, new.scope_type, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'conversation', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, is_favorite, is_pinned, is_archived)
    VALUES ('conversation', new.id, coalesce(new.updated_at, datetime('now')), coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0), coalesce(new.is_archived, 0));
END;

CREATE TRIGGER IF NOT EXISTS search_conversations_au AFTER UPDATE ON conversations BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id)
        AND entity_type = 'conversation' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'conversation' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('conversation', new.id, NULL, new.title, new.scope_type, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'conversation', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, is_favorite, is_pinned, is_archived)
    VALUES ('conversation', new.id, coalesce(new.updated_at, datetime('now')), coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0), coalesce(new.is_archived, 0));
END;

CREATE TRIGGER IF NOT EXISTS search_conversations_ad AFTER DELETE ON conversations BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id)
        AND entity_type = 'conversation' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'conversation' AND entity_id = old.id;
END;

-- messages
DROP TRIGGER IF EXISTS search_messages_ai;
DROP TRIGGER IF EXISTS search_messages_au;
DROP TRIGGER IF EXISTS search_messages_ad;

CREATE TRIGGER IF NOT EXISTS search_messages_ai AFTER INSERT ON messages BEGIN
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('message', new.id, NULL, new.role, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'message', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('message', new.id, coalesce(new.created_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_messages_au AFTER UPDATE ON messages BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id)
        AND entity_type = 'message' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'message' AND entity_id = old.id;
    INSERT INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
    VALUES ('message', new.id, NULL, new.role, new.content, NULL);
    INSERT INTO global_search_rowids (fts_rowid, entity_type, entity_id)
    VALUES (last_insert_rowid(), 'message', new.id);
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('message', new.id, coalesce(new.created_at, datetime('now')));
END;

CREATE TRIGGER IF NOT EXISTS search_messages_ad AFTER DELETE ON messages BEGIN
    DELETE FROM global_search_index
    WHERE rowid IN (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id)
        AND entity_type = 'message' AND entity_id = old.id;
    DELETE FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id;
    DELETE FROM search_index_meta WHERE entity_type = 'message' AND entity_id = old.id;
END;
