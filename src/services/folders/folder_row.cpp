/*
 * Turns folder rows into records, and flat folder lists into trees or JSON. folder_from_row is the
 * one row reader, used for single folders and for the active list. Both tree builders take their
 * levels from TreeIndex, which decides order and membership, so the record tree and the JSON tree
 * agree. They walk with an explicit stack instead of recursion, so deep nesting does not use up
 * the call stack.
 */
#include "services/folders/folder_row.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace lumora::folders {
namespace {

using records::Folder;
using records::FolderTreeNode;

// A folder's record text is 250 to 350 bytes with short names and no description.
constexpr std::size_t kJsonBytesPerFolder = 360;

// The values are the column positions given to the row readers, so their order has to match the
// column list of kFolderSelect.
enum Column {
    kId,
    kName,
    kParentId,
    kColor,
    kIcon,
    kCoverImagePath,
    kDescription,
    kSubject,
    kSemester,
    kSortOrder,
    kIsLocked,
    kIsFavorite,
    kIsPinned,
    kIsArchived,
    kTrashedAt,
    kCreatedAt,
    kUpdatedAt,
};

// A lock mark is any non-zero number; the other flags count only as an integer 1.
bool lock_mark(const db::Statement& row, int c) {
    // The storage class is checked before the value because SQLite would convert: a text '1' read
    // as an integer gives 1, yet here it counts as not locked.
    switch (row.column_type(c)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(row.handle(), c) != 0;
        case SQLITE_FLOAT: return sqlite3_column_double(row.handle(), c) != 0.0;
        default: return false;
    }
}

bool exactly_one(const db::Statement& row, int c) {
    return row.column_type(c) == SQLITE_INTEGER && sqlite3_column_int64(row.handle(), c) == 1;
}

// Text or NULL, read in place; any other storage class fails as Statement::get reports it.
AppResult<void> read_text(const db::Statement& row, int c, std::optional<std::string>& out) {
    sqlite3_stmt* st = row.handle();
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL: out.reset(); return {};
        case SQLITE_TEXT: {
            // The text is fetched before its length, since sqlite3_column_bytes then reports the
            // size of that UTF-8 form. Passing the length also keeps any embedded zero bytes.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            out.emplace(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
            return {};
        }
        default: {
            auto failed = row.get<std::optional<std::string>>(c);
            if (!failed.ok()) return Err{std::move(failed).error()};
            out = std::move(*failed);
            return {};
        }
    }
}

// Which folders sit under which parent, taken level by level. Each folder is handed out at
// most once, and the folder a subtree starts from never inside it, so cycles end.
class TreeIndex {
public:
    // Sorts the indices into lists by parent in one pass. Both `flat` and its strings must outlive
    // the index and stay unchanged, because flat_ is a reference and the map keys are views into
    // the parentId texts.
    TreeIndex(const std::vector<Folder>& flat, const std::optional<std::string>& parent)
        : flat_(flat), placed_(flat.size(), false) {
        children_.reserve(flat.size());
        for (std::size_t i = 0; i < flat.size(); ++i) {
            // A folder whose parent is not in `flat` is filed under that id but reached from no
            // root, so it is missing from a tree built from the top.
            if (flat[i].parentId)
                children_[*flat[i].parentId].push_back(i);
            else if (!parent)
                roots_.push_back(i);
            // Marks the starting folder as used up. If A is under B and B under A, a tree from A
            // yields B, and B's children then skip A.
            if (parent && flat[i].id == *parent) placed_[i] = true;
        }
        if (parent) {
            auto it = children_.find(*parent);
            if (it != children_.end()) roots_ = it->second;
        }
    }

    std::vector<std::size_t> roots() { return take(roots_); }

    std::vector<std::size_t> children(std::size_t i) {
        auto it = children_.find(flat_[i].id);
        return it == children_.end() ? std::vector<std::size_t>{} : take(it->second);
    }

private:
    // Claims the candidates that are still free and returns them in display order. Calling it
    // twice for the same folder gives an empty list the second time, so callers ask once per node
    // and keep the result.
    std::vector<std::size_t> take(const std::vector<std::size_t>& candidates) {
        std::vector<std::size_t> level;
        level.reserve(candidates.size());
        for (const std::size_t i : candidates) {
            if (placed_[i]) continue;
            placed_[i] = true;
            level.push_back(i);
        }
        // The stable sort keeps the input order among equal sortOrder values; for lists read with
        // list_sql that is the order by name.
        std::stable_sort(level.begin(), level.end(),
                         [&](std::size_t a, std::size_t b) { return flat_[a].sortOrder < flat_[b].sortOrder; });
        return level;
    }

    const std::vector<Folder>& flat_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> children_;
    std::vector<std::size_t> roots_;
    std::vector<bool> placed_;
};

const std::string& list_sql() {
    static const std::string sql =
        std::string(kFolderSelect) + " WHERE trashed_at IS NULL ORDER BY sort_order ASC, name ASC";
    return sql;
}

AppResult<std::vector<Folder>> read_active_folders(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    std::vector<Folder> out;
    // Only a size hint: growing a vector of large records costs more than this count.
    auto count = conn->prepare("SELECT count(*) FROM folders WHERE trashed_at IS NULL").first_row<std::int64_t>();
    // A failed count is ignored on purpose: the list query below decides the result, and the
    // vector grows by itself if the count was too low.
    if (count.ok() && *count) out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, **count)));
    LUMORA_CHECK(conn->prepare(list_sql()).each_row([&](const db::Statement& row) -> AppResult<void> {
        LUMORA_TRY(auto folder, folder_from_row(row));
        out.push_back(std::move(folder));
        return {};
    }));
    return out;
}

}  // namespace

AppResult<Folder> folder_from_row(const db::Statement& row) {
    Folder f;
    std::optional<std::string> id;
    LUMORA_CHECK(read_text(row, kId, id));
    // A NULL id leaves f.id at its default instead of failing the row, while the name goes through
    // a plain string read.
    if (id) f.id = std::move(*id);
    LUMORA_TRY(f.name, row.get<std::string>(kName));
    LUMORA_CHECK(read_text(row, kParentId, f.parentId));
    LUMORA_CHECK(read_text(row, kColor, f.color));
    LUMORA_CHECK(read_text(row, kIcon, f.icon));
    LUMORA_CHECK(read_text(row, kCoverImagePath, f.coverImagePath));
    LUMORA_CHECK(read_text(row, kDescription, f.description));
    LUMORA_CHECK(read_text(row, kSubject, f.subject));
    LUMORA_CHECK(read_text(row, kSemester, f.semester));
    LUMORA_TRY(f.sortOrder, row.get<std::int64_t>(kSortOrder));
    f.isLocked = lock_mark(row, kIsLocked);
    f.isFavorite = exactly_one(row, kIsFavorite);
    f.isPinned = exactly_one(row, kIsPinned);
    f.isArchived = exactly_one(row, kIsArchived);
    LUMORA_CHECK(read_text(row, kTrashedAt, f.trashedAt));
    LUMORA_TRY(f.createdAt, row.get<std::optional<std::int64_t>>(kCreatedAt));
    LUMORA_TRY(f.updatedAt, row.get<std::optional<std::int64_t>>(kUpdatedAt));
    return f;
}

// Has no trashed_at condition, so it also finds folders that the active list leaves out.
AppResult<Folder> read_folder(db::Connection& conn, std::string_view id) {
    static const std::string sql = std::string(kFolderSelect) + " WHERE id = ?";
    auto st = conn.prepare(sql);
    st.bind(1, id);
    LUMORA_TRY(bool found, st.step());
    if (!found) return Err{AppError::db_no_rows()};
    return folder_from_row(st);
}

AppResult<std::vector<Folder>> list_active_folders(db::Pool& pool) {
    auto folders = read_active_folders(pool);
    // The error is only logged here and still goes back to the caller unchanged.
    if (!folders.ok()) std::fprintf(stderr, "folders_list error: %s\n", folders.error().message().c_str());
    return folders;
}

std::vector<FolderTreeNode> build_folder_tree(const std::vector<Folder>& flat,
                                              const std::optional<std::string>& parent) {
    TreeIndex index(flat, parent);
    std::vector<FolderTreeNode> roots;
    // Each level is filled completely before pointers into it are taken, so they stay valid.
    struct Pending {
        std::vector<FolderTreeNode>* out;
        std::vector<std::size_t> level;
    };
    std::vector<Pending> stack;
    stack.push_back({&roots, index.roots()});
    while (!stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        p.out->reserve(p.level.size());
        // Nodes start with empty children; the loop below queues one entry per node to fill them.
        for (const std::size_t i : p.level) p.out->push_back(FolderTreeNode{flat[i], {}});
        // The stack handles the last sibling first, but this does not affect the output order,
        // because the siblings already stand in their final places.
        for (std::size_t k = 0; k < p.level.size(); ++k)
            stack.push_back({&(*p.out)[k].children, index.children(p.level[k])});
    }
    return roots;
}

json::RawJson folders_json(const std::vector<Folder>& flat) {
    json::RawJson out;
    out.text.reserve(2 + flat.size() * kJsonBytesPerFolder);
    json::Writer w(out.text);
    w.begin_array();
    for (const auto& f : flat) json::write(w, f);
    w.end_array();
    return out;
}

// Writes the same nesting straight to text without building nodes. The keys come from the codec's
// field descriptors, so the output follows any renaming there; the first field must remain the
// folder and the second its children.
json::RawJson folder_tree_json(const std::vector<Folder>& flat) {
    constexpr auto& fields = json::Codec<FolderTreeNode>::desc.fields;
    const std::string_view folder_key = std::get<0>(fields).key;
    const std::string_view children_key = std::get<1>(fields).key;

    TreeIndex index(flat, std::nullopt);
    json::RawJson out;
    out.text.reserve(2 + flat.size() * (kJsonBytesPerFolder + 30));
    json::Writer w(out.text);
    struct Level {
        std::vector<std::size_t> folders;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    w.begin_array();
    stack.push_back({index.roots()});
    while (!stack.empty()) {
        Level& top = stack.back();
        // A finished level closes its array, and then the object that held it unless it was the
        // outermost level. For one root without children the empty inner level closes an array and
        // the object, and the next pass closes the outer array.
        if (top.next == top.folders.size()) {
            stack.pop_back();
            w.end_array();
            if (!stack.empty()) w.end_object();  // the node whose children these were
            continue;
        }
        // The position advances before the child level is pushed, so the walk resumes at the next
        // sibling. `top` must not be used after that push, which may move the stack's storage.
        const std::size_t i = top.folders[top.next++];
        w.begin_object();
        w.key(folder_key);
        json::write(w, flat[i]);
        w.key(children_key);
        w.begin_array();
        stack.push_back({index.children(i)});
    }
    return out;
}

}  // namespace lumora::folders
