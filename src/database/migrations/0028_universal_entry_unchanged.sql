-- An update that leaves an entity's universal-index entry as the update trigger would write it
-- again (a favourite flag, a last-opened time, a media path, a review date) no longer deletes the
-- full-text row and inserts the same values under a new rowid: each update trigger is split in
-- two. When the entity keeps its type and id, has exactly one lookup row, and the full-text row
-- that row names holds the new values (each of the same type), only the meta row is deleted and
-- inserted again; every other update runs the trigger it replaces. The entries they leave are
-- those of the triggers they replace; an unchanged full-text row keeps its rowid.
--
-- Everything below is generated from the entity table in src/services/search/index_mapping.cpp
-- (a unit test regenerates it and compares). Once released, this text never changes.

-- lectures
DROP TRIGGER IF EXISTS search_lectures_au;
DROP TRIGGER IF EXISTS search_lectures_au_meta;

CREATE TRIGGER IF NOT EXISTS search_lectures_au AFTER UPDATE ON lectures
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id)
        AND g.entity_type IS ('lecture') AND typeof(g.entity_type) = typeof('lecture')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.title) AND typeof(g.title) = typeof(new.title)
        AND g.body IS (new.course_label || ' ' || COALESCE(new.tags_flat, '')) AND typeof(g.body) = typeof(new.course_label || ' ' || COALESCE(new.tags_flat, ''))
        AND g.metadata IS (json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester)) AND typeof(g.metadata) = typeof(json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester))))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_lectures_au_meta AFTER UPDATE ON lectures
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'lecture' AND entity_id = old.id)
        AND g.entity_type IS ('lecture') AND typeof(g.entity_type) = typeof('lecture')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.title) AND typeof(g.title) = typeof(new.title)
        AND g.body IS (new.course_label || ' ' || COALESCE(new.tags_flat, '')) AND typeof(g.body) = typeof(new.course_label || ' ' || COALESCE(new.tags_flat, ''))
        AND g.metadata IS (json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester)) AND typeof(g.metadata) = typeof(json_object('course', new.course_label, 'teacher', new.teacher, 'semester', new.semester)))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'lecture' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, last_opened_at, is_favorite, is_pinned)
    VALUES ('lecture', new.id, coalesce(new.updated_at, datetime('now')), new.last_opened_at, coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0));
END;

-- folders
DROP TRIGGER IF EXISTS search_folders_au;
DROP TRIGGER IF EXISTS search_folders_au_meta;

CREATE TRIGGER IF NOT EXISTS search_folders_au AFTER UPDATE ON folders
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id)
        AND g.entity_type IS ('folder') AND typeof(g.entity_type) = typeof('folder')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.name) AND typeof(g.title) = typeof(new.name)
        AND g.body IS (new.description) AND typeof(g.body) = typeof(new.description)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_folders_au_meta AFTER UPDATE ON folders
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'folder' AND entity_id = old.id)
        AND g.entity_type IS ('folder') AND typeof(g.entity_type) = typeof('folder')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.name) AND typeof(g.title) = typeof(new.name)
        AND g.body IS (new.description) AND typeof(g.body) = typeof(new.description)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'folder' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('folder', new.id, datetime('now'));
END;

-- collections
DROP TRIGGER IF EXISTS search_collections_au;
DROP TRIGGER IF EXISTS search_collections_au_meta;

CREATE TRIGGER IF NOT EXISTS search_collections_au AFTER UPDATE ON collections
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id)
        AND g.entity_type IS ('collection') AND typeof(g.entity_type) = typeof('collection')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.name) AND typeof(g.title) = typeof(new.name)
        AND g.body IS (NULL) AND typeof(g.body) = typeof(NULL)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_collections_au_meta AFTER UPDATE ON collections
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'collection' AND entity_id = old.id)
        AND g.entity_type IS ('collection') AND typeof(g.entity_type) = typeof('collection')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.name) AND typeof(g.title) = typeof(new.name)
        AND g.body IS (NULL) AND typeof(g.body) = typeof(NULL)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'collection' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('collection', new.id, coalesce(new.updated_at, datetime('now')));
END;

-- transcripts
DROP TRIGGER IF EXISTS search_transcripts_au;
DROP TRIGGER IF EXISTS search_transcripts_au_meta;

CREATE TRIGGER IF NOT EXISTS search_transcripts_au AFTER UPDATE ON transcripts
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id)
        AND g.entity_type IS ('transcript') AND typeof(g.entity_type) = typeof('transcript')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_transcripts_au_meta AFTER UPDATE ON transcripts
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'transcript' AND entity_id = old.id)
        AND g.entity_type IS ('transcript') AND typeof(g.entity_type) = typeof('transcript')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'transcript' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('transcript', new.id, new.lecture_id, coalesce(new.generated_at, datetime('now')));
END;

-- screenshots
DROP TRIGGER IF EXISTS search_screenshots_au;
DROP TRIGGER IF EXISTS search_screenshots_au_meta;

CREATE TRIGGER IF NOT EXISTS search_screenshots_au AFTER UPDATE ON screenshots
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id)
        AND g.entity_type IS ('screenshot') AND typeof(g.entity_type) = typeof('screenshot')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.ocr_text) AND typeof(g.body) = typeof(new.ocr_text)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_screenshots_au_meta AFTER UPDATE ON screenshots
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'screenshot' AND entity_id = old.id)
        AND g.entity_type IS ('screenshot') AND typeof(g.entity_type) = typeof('screenshot')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.ocr_text) AND typeof(g.body) = typeof(new.ocr_text)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'screenshot' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('screenshot', new.id, new.lecture_id, datetime('now'));
END;

-- lecture_artifacts
DROP TRIGGER IF EXISTS search_artifacts_au;
DROP TRIGGER IF EXISTS search_artifacts_au_meta;

CREATE TRIGGER IF NOT EXISTS search_artifacts_au AFTER UPDATE ON lecture_artifacts
WHEN NOT (old.id IS new.id AND old.artifact_type IS new.artifact_type
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id)
        AND g.entity_type IS (new.artifact_type) AND typeof(g.entity_type) = typeof(new.artifact_type)
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content_json) AND typeof(g.body) = typeof(new.content_json)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_artifacts_au_meta AFTER UPDATE ON lecture_artifacts
WHEN old.id IS new.id AND old.artifact_type IS new.artifact_type
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = old.artifact_type AND entity_id = old.id)
        AND g.entity_type IS (new.artifact_type) AND typeof(g.entity_type) = typeof(new.artifact_type)
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content_json) AND typeof(g.body) = typeof(new.content_json)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = old.artifact_type AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES (new.artifact_type, new.id, new.lecture_id, datetime('now'));
END;

-- notes
DROP TRIGGER IF EXISTS search_notes_au;
DROP TRIGGER IF EXISTS search_notes_au_meta;

CREATE TRIGGER IF NOT EXISTS search_notes_au AFTER UPDATE ON notes
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id)
        AND g.entity_type IS ('note') AND typeof(g.entity_type) = typeof('note')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_notes_au_meta AFTER UPDATE ON notes
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'note' AND entity_id = old.id)
        AND g.entity_type IS ('note') AND typeof(g.entity_type) = typeof('note')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (NULL) AND typeof(g.title) = typeof(NULL)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'note' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('note', new.id, new.lecture_id, coalesce(new.updated_at, datetime('now')));
END;

-- flashcards
DROP TRIGGER IF EXISTS search_flashcards_au;
DROP TRIGGER IF EXISTS search_flashcards_au_meta;

CREATE TRIGGER IF NOT EXISTS search_flashcards_au AFTER UPDATE ON flashcards
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id)
        AND g.entity_type IS ('flashcard') AND typeof(g.entity_type) = typeof('flashcard')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.question) AND typeof(g.title) = typeof(new.question)
        AND g.body IS (new.answer) AND typeof(g.body) = typeof(new.answer)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_flashcards_au_meta AFTER UPDATE ON flashcards
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'flashcard' AND entity_id = old.id)
        AND g.entity_type IS ('flashcard') AND typeof(g.entity_type) = typeof('flashcard')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.question) AND typeof(g.title) = typeof(new.question)
        AND g.body IS (new.answer) AND typeof(g.body) = typeof(new.answer)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'flashcard' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('flashcard', new.id, new.lecture_id, datetime('now'));
END;

-- quizzes
DROP TRIGGER IF EXISTS search_quizzes_au;
DROP TRIGGER IF EXISTS search_quizzes_au_meta;

CREATE TRIGGER IF NOT EXISTS search_quizzes_au AFTER UPDATE ON quizzes
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id)
        AND g.entity_type IS ('quiz') AND typeof(g.entity_type) = typeof('quiz')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.question) AND typeof(g.title) = typeof(new.question)
        AND g.body IS (new.options) AND typeof(g.body) = typeof(new.options)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_quizzes_au_meta AFTER UPDATE ON quizzes
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'quiz' AND entity_id = old.id)
        AND g.entity_type IS ('quiz') AND typeof(g.entity_type) = typeof('quiz')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.question) AND typeof(g.title) = typeof(new.question)
        AND g.body IS (new.options) AND typeof(g.body) = typeof(new.options)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'quiz' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('quiz', new.id, new.lecture_id, datetime('now'));
END;

-- timeline_events
DROP TRIGGER IF EXISTS search_timeline_au;
DROP TRIGGER IF EXISTS search_timeline_au_meta;

CREATE TRIGGER IF NOT EXISTS search_timeline_au AFTER UPDATE ON timeline_events
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id)
        AND g.entity_type IS ('timeline_event') AND typeof(g.entity_type) = typeof('timeline_event')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.label) AND typeof(g.title) = typeof(new.label)
        AND g.body IS (new.event_type) AND typeof(g.body) = typeof(new.event_type)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_timeline_au_meta AFTER UPDATE ON timeline_events
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'timeline_event' AND entity_id = old.id)
        AND g.entity_type IS ('timeline_event') AND typeof(g.entity_type) = typeof('timeline_event')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.label) AND typeof(g.title) = typeof(new.label)
        AND g.body IS (new.event_type) AND typeof(g.body) = typeof(new.event_type)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'timeline_event' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('timeline_event', new.id, new.lecture_id, datetime('now'));
END;

-- bookmarks
DROP TRIGGER IF EXISTS search_bookmarks_au;
DROP TRIGGER IF EXISTS search_bookmarks_au_meta;

CREATE TRIGGER IF NOT EXISTS search_bookmarks_au AFTER UPDATE ON bookmarks
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id)
        AND g.entity_type IS ('bookmark') AND typeof(g.entity_type) = typeof('bookmark')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.label) AND typeof(g.title) = typeof(new.label)
        AND g.body IS (new.note) AND typeof(g.body) = typeof(new.note)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_bookmarks_au_meta AFTER UPDATE ON bookmarks
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'bookmark' AND entity_id = old.id)
        AND g.entity_type IS ('bookmark') AND typeof(g.entity_type) = typeof('bookmark')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (new.lecture_id) AND typeof(g.parent_lecture_id) = typeof(new.lecture_id)
        AND g.title IS (new.label) AND typeof(g.title) = typeof(new.label)
        AND g.body IS (new.note) AND typeof(g.body) = typeof(new.note)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'bookmark' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
    VALUES ('bookmark', new.id, new.lecture_id, datetime('now'));
END;

-- conversations
DROP TRIGGER IF EXISTS search_conversations_au;
DROP TRIGGER IF EXISTS search_conversations_au_meta;

CREATE TRIGGER IF NOT EXISTS search_conversations_au AFTER UPDATE ON conversations
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id)
        AND g.entity_type IS ('conversation') AND typeof(g.entity_type) = typeof('conversation')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.title) AND typeof(g.title) = typeof(new.title)
        AND g.body IS (new.scope_type) AND typeof(g.body) = typeof(new.scope_type)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_conversations_au_meta AFTER UPDATE ON conversations
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'conversation' AND entity_id = old.id)
        AND g.entity_type IS ('conversation') AND typeof(g.entity_type) = typeof('conversation')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.title) AND typeof(g.title) = typeof(new.title)
        AND g.body IS (new.scope_type) AND typeof(g.body) = typeof(new.scope_type)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'conversation' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at, is_favorite, is_pinned, is_archived)
    VALUES ('conversation', new.id, coalesce(new.updated_at, datetime('now')), coalesce(new.is_favorite, 0), coalesce(new.is_pinned, 0), coalesce(new.is_archived, 0));
END;

-- messages
DROP TRIGGER IF EXISTS search_messages_au;
DROP TRIGGER IF EXISTS search_messages_au_meta;

CREATE TRIGGER IF NOT EXISTS search_messages_au AFTER UPDATE ON messages
WHEN NOT (old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id)
        AND g.entity_type IS ('message') AND typeof(g.entity_type) = typeof('message')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.role) AND typeof(g.title) = typeof(new.role)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL)))
BEGIN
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

CREATE TRIGGER IF NOT EXISTS search_messages_au_meta AFTER UPDATE ON messages
WHEN old.id IS new.id
    AND (SELECT count(*) FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id) = 1
    AND EXISTS (SELECT 1 FROM global_search_index g WHERE g.rowid = (SELECT fts_rowid FROM global_search_rowids WHERE entity_type = 'message' AND entity_id = old.id)
        AND g.entity_type IS ('message') AND typeof(g.entity_type) = typeof('message')
        AND g.entity_id IS (new.id) AND typeof(g.entity_id) = typeof(new.id)
        AND g.parent_lecture_id IS (NULL) AND typeof(g.parent_lecture_id) = typeof(NULL)
        AND g.title IS (new.role) AND typeof(g.title) = typeof(new.role)
        AND g.body IS (new.content) AND typeof(g.body) = typeof(new.content)
        AND g.metadata IS (NULL) AND typeof(g.metadata) = typeof(NULL))
BEGIN
    DELETE FROM search_index_meta WHERE entity_type = 'message' AND entity_id = old.id;
    INSERT INTO search_index_meta (entity_type, entity_id, updated_at)
    VALUES ('message', new.id, coalesce(new.created_at, datetime('now')));
END;
