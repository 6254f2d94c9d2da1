-- Application commands offered by the universal search palette.
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_settings', NULL, 'Open Settings', 'Preferences, configuration, theme, audio setup, API keys, storage, index health', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_settings', NULL, datetime('now'));
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_theme', NULL, 'Switch Theme', 'Dark mode, light mode, appearance, system theme', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_theme', NULL, datetime('now'));
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_record', NULL, 'Start Recording', 'Capture new lecture, microphone, screen record, system audio', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_record', NULL, datetime('now'));
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_library', NULL, 'Open Library', 'Folders, subjects, semesters, all lectures, browse', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_library', NULL, datetime('now'));
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_gen_flashcards', NULL, 'Generate Flashcards', 'Create anki cards, study deck, spaced repetition from current lecture', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_gen_flashcards', NULL, datetime('now'));
INSERT OR IGNORE INTO global_search_index (entity_type, entity_id, parent_lecture_id, title, body, metadata)
VALUES ('command', 'cmd_gen_quiz', NULL, 'Generate Quiz', 'Test knowledge, multiple choice, practice questions from current lecture', NULL);
INSERT OR IGNORE INTO search_index_meta (entity_type, entity_id, parent_lecture_id, updated_at)
VALUES ('command', 'cmd_gen_quiz', NULL, datetime('now'));
