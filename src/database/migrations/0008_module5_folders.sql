-- Folders nest one level deep at most: every folder whose parent has a parent moves to the
-- top level (the set of folders with a parent is taken before the update).
UPDATE folders SET parent_id = NULL
    WHERE parent_id IN (SELECT id FROM folders WHERE parent_id IS NOT NULL);

DROP TABLE IF EXISTS folder_closure;

ALTER TABLE folders ADD COLUMN icon TEXT;
ALTER TABLE folders ADD COLUMN description TEXT;
ALTER TABLE folders ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN is_locked BOOLEAN DEFAULT 0;
ALTER TABLE folders ADD COLUMN lock_passcode_hash TEXT;
