// Saved prompts: the user's reusable AI prompt texts (`saved_prompts`). Every operation is one
// statement on a connection borrowed for it, every value bound; no transaction. Rows whose
// is_builtin is not 0 are read-only built-ins: update and delete refuse them (the program
// itself writes none), the favourite flag is still set on them.
//
// Errors: a failing statement is Database ("Database error: …"); the refusals are Internal
// "Prompt not found or is read-only" (update, delete; a missing row and a built-in one alike)
// and "Prompt not found" (favourite).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"
#include "json/codec.hpp"
#include "types/args/study.hpp"
#include "types/records/folders.hpp"

namespace lumora::prompts {

inline constexpr std::string_view kNotFoundOrReadOnly = "Prompt not found or is read-only";
inline constexpr std::string_view kNotFound = "Prompt not found";

// Every prompt as the JSON array of SavedPrompt records, built-ins first, then by name in byte
// order (the database's BINARY order); the flags are "not 0", a NULL category is null.
AppResult<json::RawJson> list_prompts_json(db::Pool& pool);

// A new prompt (UUID v4, not a favourite, not built-in, created = updated = `now`), answered
// from the values written, not read back. Names and bodies are stored as given.
AppResult<records::SavedPrompt> create_prompt(db::Pool& pool, const args::CreatePromptInput& input,
                                              const std::string& now);

// Sets updated_at = `now` and each given field (name, body, category) of a prompt that is not
// built-in; an absent field keeps its value (a category cannot be cleared).
AppResult<void> update_prompt(db::Pool& pool, const args::UpdatePromptInput& input, const std::string& now);

AppResult<void> delete_prompt(db::Pool& pool, const std::string& id);

// Sets (not flips) the favourite flag and updated_at, built-ins included.
AppResult<void> set_prompt_favorite(db::Pool& pool, const std::string& id, bool favorite, const std::string& now);

}  // namespace lumora::prompts
