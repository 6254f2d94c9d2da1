/*
 * Keeps chat conversations in the database: it lists, creates, changes and deletes them and reads
 * back their messages with references. Conversation rows are read through one shared column list
 * and one reader, and both ways of creating a conversation end in the same insert. The simple
 * changes are single statements handed to run_statement. A scope is stored as a type plus a JSON
 * text, and that exact text is also the key by which a lecture's conversation is found again.
 */
#include "services/chat/conversations.hpp"

#include <optional>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/chat/statements.hpp"

namespace lumora::chat {
namespace {

// read_conversation reads these columns by position, so the order here and its indexes 0 to 10
// must change together.
constexpr std::string_view kColumns =
    "id, title, scope_type, scope_ref_json, is_pinned, is_favorite, is_archived, provider, model, created_at, "
    "updated_at";

AppResult<records::Conversation> read_conversation(const db::Statement& row) {
    records::Conversation c;
    LUMORA_TRY(c.id, row.text(0));
    LUMORA_TRY(c.title, row.text(1));
    LUMORA_TRY(c.scopeType, row.text(2));
    LUMORA_TRY(c.scopeRefJson, row.text(3));
    c.isPinned = row.coerced_int64(4) > 0;
    c.isFavorite = row.coerced_int64(5) > 0;
    c.isArchived = row.coerced_int64(6) > 0;
    LUMORA_TRY(c.provider, row.text(7));
    LUMORA_TRY(c.model, row.text(8));
    LUMORA_TRY(c.createdAt, row.text(9));
    LUMORA_TRY(c.updatedAt, row.text(10));
    return c;
}

// The answer is built from the values being bound, not read back from the table. Provider and
// model therefore appear twice, in the record and as literals in the SQL, and must be changed
// together. The three flags are not in the INSERT: the row gets the column defaults, the record
// those of its own type.
AppResult<records::Conversation> insert_conversation(db::Pool& pool, std::string title, const args::ChatScope& scope) {
    records::Conversation c;
    c.id = ids::new_uuid_v4();
    c.title = std::move(title);
    c.scopeType = std::string(args::scope_type(scope));
    c.scopeRefJson = args::scope_ref_json(scope);
    c.provider = "gemini";
    c.model = "gemini-2.0-flash-lite";
    c.createdAt = timeutil::rfc3339_utc_now();
    // Copied rather than read from the clock again, so a new conversation has two equal times.
    c.updatedAt = c.createdAt;
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "INSERT INTO conversations (id, title, scope_type, scope_ref_json, provider, model, created_at, updated_at)\n"
        "         VALUES (?, ?, ?, ?, 'gemini', 'gemini-2.0-flash-lite', ?, ?)");
    st.bind(1, c.id)
        .bind(2, c.title)
        .bind(3, c.scopeType)
        .bind(4, c.scopeRefJson)
        .bind(5, c.createdAt)
        .bind(6, c.updatedAt);
    LUMORA_CHECK(st.execute());
    return c;
}

}  // namespace

// A filter field that is not set adds no condition, so an empty filter lists every conversation,
// archived ones included. A flag set to false is a condition of its own and selects rows where the
// column is 0.
AppResult<std::vector<records::Conversation>> list_conversations(db::Pool& pool,
                                                                 const args::ConversationFilter& filter) {
    // Fixed condition fragments only; every value is bound.
    std::string sql = "SELECT " + std::string(kColumns) + " FROM conversations WHERE 1=1";
    if (filter.isPinned) sql += " AND is_pinned = ?";
    if (filter.isFavorite) sql += " AND is_favorite = ?";
    if (filter.isArchived) sql += " AND is_archived = ?";
    if (filter.scopeType) sql += " AND scope_type = ?";
    sql += " ORDER BY updated_at DESC";

    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(sql);
    // Each plain ? takes the next number from left to right, so values must be bound in the order
    // in which the conditions were added. With only isFavorite and scopeType set, the flag is
    // bound at 1 and the scope type at 2.
    int index = 1;
    for (const auto& flag : {filter.isPinned, filter.isFavorite, filter.isArchived})
        if (flag) st.bind_int64(index++, *flag ? 1 : 0);
    if (filter.scopeType) st.bind(index++, *filter.scopeType);

    std::vector<records::Conversation> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto c, read_conversation(row));
        out.push_back(std::move(c));
        return {};
    }));
    return out;
}

AppResult<records::Conversation> create_conversation(db::Pool& pool, const args::ChatScope& scope,
                                                     std::string_view title) {
    return insert_conversation(pool, std::string(title), scope);
}

// The join gives one row per reference, or a single row with NULL reference columns for a message
// without any. Message A with two references and message B with none arrive as three rows and
// become two messages.
AppResult<std::vector<records::ConversationMessage>> conversation_history(db::Pool& pool,
                                                                          std::string_view conversation_id) {
    // One read, so a turn stored meanwhile is seen whole or not at all.
    LUMORA_TRY(auto conn, pool.acquire());
    // The message rowid settles equal created_at values, which also keeps the rows of one message
    // next to each other; the grouping below depends on that.
    auto st = conn->prepare(
        "SELECT m.id, m.role, m.content, m.created_at, r.id, r.lecture_id, r.timestamp_seconds, r.ref_type, r.excerpt "
        "FROM messages m LEFT JOIN message_references r ON r.message_id = m.id WHERE m.conversation_id = ? "
        "ORDER BY m.created_at ASC, m.rowid ASC, r.sort_order ASC, r.rowid ASC");
    st.bind(1, conversation_id);
    std::vector<records::ConversationMessage> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto id, row.text(0));
        // Comparing with the last message alone is enough because of the sort order. The message
        // columns are read only on its first row.
        if (out.empty() || out.back().id != id) {
            records::ConversationMessage m;
            m.id = std::move(id);
            LUMORA_TRY(m.role, row.text(1));
            LUMORA_TRY(m.content, row.text(2));
            LUMORA_TRY(m.createdAt, row.text(3));
            out.push_back(std::move(m));
        }
        // A NULL reference id marks a message without references, which stays in the list with an
        // empty set.
        if (row.is_null(4)) return {};
        records::MessageReference r;
        LUMORA_TRY(r.id, row.text(4));
        LUMORA_TRY(r.lectureId, row.text(5));
        LUMORA_TRY(r.timestampSeconds, row.opt_int64(6));
        LUMORA_TRY(r.refType, row.text(7));
        LUMORA_TRY(r.excerpt, row.opt_text(8));
        out.back().references.push_back(std::move(r));
        return {};
    }));
    return out;
}

// The statement does not set updated_at, so renaming by itself does not move the conversation in
// the order of list_conversations.
AppResult<void> rename_conversation(db::Pool& pool, std::string_view id, std::string_view title) {
    return run_statement(pool, "UPDATE conversations SET title = ? WHERE id = ?", title, id);
}

AppResult<void> delete_conversation(db::Pool& pool, std::string_view id) {
    return run_statement(pool, "DELETE FROM conversations WHERE id = ?", id);
}

// The flip happens inside the UPDATE, with no separate read that another change could slip behind.
// 0 becomes 1 and any other number becomes 0.
AppResult<void> toggle_conversation_favorite(db::Pool& pool, std::string_view id) {
    return run_statement(pool, "UPDATE conversations SET is_favorite = NOT is_favorite WHERE id = ?", id);
}

// Sets a fixed value, so repeating the call changes nothing further, unlike the favorite toggle.
AppResult<void> archive_conversation(db::Pool& pool, std::string_view id) {
    return run_statement(pool, "UPDATE conversations SET is_archived = 1 WHERE id = ?", id);
}

// Type and reference change in one statement, so no reader sees the new type with the old
// reference. A conversation moved away from its lecture is no longer found by
// get_or_create_lecture_conversation.
AppResult<void> change_conversation_scope(db::Pool& pool, std::string_view id, const args::ChatScope& scope) {
    return run_statement(pool, "UPDATE conversations SET scope_type = ?, scope_ref_json = ? WHERE id = ?",
                         args::scope_type(scope), args::scope_ref_json(scope), id);
}

AppResult<records::Conversation> get_or_create_lecture_conversation(db::Pool& pool, std::string_view lecture_id) {
    const args::ChatScope scope{args::scope::Lecture{std::string(lecture_id)}};
    // The lookup compares JSON as plain text. It works because insert_conversation stores the
    // output of the same function, so a change in that format would stop older rows from matching.
    const std::string key = args::scope_ref_json(scope);
    {
        // The block gives the connection back before insert_conversation takes its own; holding
        // one while waiting for a second could stall when the pool is used up.
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT " + std::string(kColumns) +
                                "\n         FROM conversations \n         WHERE scope_type = 'lecture' AND "
                                "scope_ref_json = ? \n         ORDER BY created_at DESC LIMIT 1");
        st.bind(1, key);
        LUMORA_TRY(bool found, st.step());
        // With several matches the most recently created one is answered, even if it is archived,
        // since the query does not look at that flag.
        if (found) return read_conversation(st);
    }
    return insert_conversation(pool, std::string(kLectureConversationTitle), scope);
}

}  // namespace lumora::chat
