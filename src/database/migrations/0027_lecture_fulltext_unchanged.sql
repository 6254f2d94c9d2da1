-- A lecture update that leaves the lecture's full-text row as it is (a favourite flag, the
-- last-opened time, a media path) no longer deletes that row and writes it again: the trigger
-- runs only when the row it would write differs from the one in lectures_fts (another rowid,
-- other title, notes or tags, a column that only the trigger's delete would clear) or is
-- missing. The rows it leaves are those of the trigger it replaces.
DROP TRIGGER IF EXISTS lectures_au;

CREATE TRIGGER IF NOT EXISTS lectures_au AFTER UPDATE ON lectures
WHEN old.rowid IS NOT new.rowid OR NOT EXISTS (
    SELECT 1 FROM lectures_fts
    WHERE rowid = new.rowid AND title IS new.title AND notes IS new.notes AND tags_flat IS new.tags_flat
        AND transcript IS NULL AND summary IS NULL AND ocr_text IS NULL)
BEGIN
    DELETE FROM lectures_fts WHERE rowid = old.rowid;
    INSERT INTO lectures_fts (rowid, title, notes, tags_flat)
    VALUES (new.rowid, new.title, new.notes, new.tags_flat);
END;
