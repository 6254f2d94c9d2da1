-- Conversations over a scope, their messages and references, prompts, study actions and
-- AI provider settings.
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    scope_type TEXT NOT NULL,
    scope_ref_json TEXT NOT NULL,
    is_pinned INTEGER NOT NULL DEFAULT 0,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    is_archived INTEGER NOT NULL DEFAULT 0,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS context_bundles (
    id TEXT PRIMARY KEY,
    scope_hash TEXT NOT NULL,
    query_hash TEXT NOT NULL,
    assembled_context TEXT NOT NULL,
    truncated INTEGER NOT NULL DEFAULT 0,
    lecture_ids_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    context_bundle_id TEXT REFERENCES context_bundles(id),
    token_usage_json TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS message_references (
    id TEXT PRIMARY KEY,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    lecture_id TEXT NOT NULL REFERENCES lectures(id) ON DELETE CASCADE,
    timestamp_seconds INTEGER,
    ref_type TEXT NOT NULL,
    excerpt TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS saved_prompts (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    body TEXT NOT NULL,
    category TEXT,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS study_action_runs (
    id TEXT PRIMARY KEY,
    action_type TEXT NOT NULL,
    scope_type TEXT NOT NULL,
    scope_ref_json TEXT NOT NULL,
    result_ref TEXT,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL
);

-- API keys are kept in the credential store, never here.
CREATE TABLE IF NOT EXISTS ai_provider_configs (
    id TEXT PRIMARY KEY,
    provider TEXT NOT NULL UNIQUE,
    enabled INTEGER NOT NULL DEFAULT 0,
    encrypted_api_key TEXT,
    default_model TEXT,
    config_json TEXT
);
