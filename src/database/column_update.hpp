// One row's columns changed together and the row read back: the update of the notes that
// take partial edits (folder notes, workspace notes).
//
//   const db::ColumnChange changes[] = {
//       {"UPDATE folder_notes SET title = ?, updated_at = ? WHERE id = ?", std::string("New")}};
//   LUMORA_TRY(auto note, db::update_columns_then_read(pool, id, now, changes, select_by_id, note_from_row));
//
// Every change runs in one BEGIN IMMEDIATE transaction, in order, with its value, `now` and
// the id bound as parameters 1, 2 and 3 (so a row's columns and updated_at move together or not
// at all); a failure rolls all of them back and is the answer. After the commit, `select`
// (one parameter, the id) is stepped once on the same connection and its row handed to
// `read`: no row (an unknown id too) is the no-rows Database error. Nothing to change: only
// the read runs.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/result.hpp"
#include "database/pool.hpp"

namespace lumora::db {

struct ColumnChange {
    const char* sql;  // "UPDATE {table} SET {column} = ?, updated_at = ? WHERE id = ?"
    std::variant<std::string, bool> value;
};

template <class Read>
auto update_columns_then_read(Pool& pool, const std::string& id, const std::string& now,
                              std::span<const ColumnChange> changes, const std::string& select, Read read)
    -> decltype(read(std::declval<const Statement&>())) {
    LUMORA_TRY(auto conn, pool.acquire());
    if (!changes.empty()) {
        LUMORA_TRY(auto tx, conn->begin());
        for (const auto& change : changes) {
            auto st = conn->prepare(change.sql);
            std::visit([&](const auto& value) { st.bind(1, value); }, change.value);
            LUMORA_CHECK(st.bind(2, now).bind(3, id).execute());
        }
        LUMORA_CHECK(tx.commit());
    }
    auto st = conn->prepare(select);
    st.bind(1, id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::db_no_rows()};
    return read(st);
}

}  // namespace lumora::db
