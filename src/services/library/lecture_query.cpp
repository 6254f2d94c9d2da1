#include "services/library/lecture_query.hpp"

#include <algorithm>
#include <cstdint>

#include "services/library/lecture_row.hpp"

namespace lumora::library {
namespace {

// --- the smart filter's vocabulary ---------------------------------------------------------------

struct ColumnField {
    std::string_view name;
    Sql column;
};
constexpr ColumnField kColumnFields[] = {
    {"title", "title"},        {"course", "course"},          {"teacher", "teacher"},        {"subject", "subject"},
    {"folderId", "folder_id"}, {"isFavorite", "is_favorite"}, {"isArchived", "is_archived"},
};
constexpr std::string_view kTagsField = "tags";

enum class ColumnOp { Contains, Equals, IsTrue, IsFalse };
struct ColumnOpEntry {
    std::string_view name;
    ColumnOp op;
};
constexpr ColumnOpEntry kColumnOps[] = {
    {"contains", ColumnOp::Contains},
    {"equals", ColumnOp::Equals},
    {"is_true", ColumnOp::IsTrue},
    {"is_false", ColumnOp::IsFalse},
};

enum class TagOp { In, Like };
struct TagOpEntry {
    std::string_view name;
    TagOp op;
};
// "equals" on tags is a substring match like "contains".
constexpr TagOpEntry kTagOps[] = {
    {"in", TagOp::In},
    {"equals", TagOp::Like},
    {"contains", TagOp::Like},
};

constexpr Sql kTagNameIn =
    "id IN (SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id "
    "WHERE t.name IN (";
constexpr Sql kTagNameLike =
    "id IN (SELECT lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id "
    "WHERE t.name LIKE ";

template <class Table>
const auto* find_entry(const Table& table, std::string_view name) {
    for (const auto& e : table)
        if (e.name == name) return &e;
    return static_cast<decltype(&table[0])>(nullptr);
}

std::string like_pattern(std::string_view value) {
    std::string p;
    p.reserve(value.size() + 2);
    p += '%';
    p += value;
    p += '%';
    return p;
}

// Writes the filter group clause by clause. open() writes what precedes a clause: the
// group's opening before the first, the joiner before the others.
class GroupWriter {
public:
    GroupWriter(SqlBuilder& q, args::FilterMatchType match) : q_(q), match_(match) {}

    SqlBuilder& open() {
        if (first_)
            q_.sql(" AND (");
        else if (match_ == args::FilterMatchType::All)
            q_.sql(" AND ");
        else
            q_.sql(" OR ");
        first_ = false;
        return q_;
    }
    void close() {
        if (!first_) q_.sql(")");
    }

private:
    SqlBuilder& q_;
    args::FilterMatchType match_;
    bool first_ = true;
};

void column_clause(GroupWriter& g, const ColumnField& field, const args::FilterCondition& c) {
    const auto* op = find_entry(kColumnOps, c.op);
    if (!op) return;
    switch (op->op) {
        case ColumnOp::Contains:
            if (!c.value.is_string()) return;
            g.open().sql(field.column).sql(" LIKE ").param(like_pattern(c.value.get_ref<const std::string&>()));
            return;
        case ColumnOp::Equals:
            if (!c.value.is_string()) return;
            g.open().sql(field.column).sql(" = ").param(c.value.get_ref<const std::string&>());
            return;
        case ColumnOp::IsTrue: g.open().sql(field.column).sql(" = 1"); return;
        case ColumnOp::IsFalse: g.open().sql(field.column).sql(" = 0"); return;
    }
}

void tags_clause(GroupWriter& g, const args::FilterCondition& c) {
    const auto* op = find_entry(kTagOps, c.op);
    if (!op) return;
    if (op->op == TagOp::In) {
        if (!c.value.is_array()) return;
        SqlBuilder* q = nullptr;
        for (const auto& e : c.value) {
            if (!e.is_string()) continue;
            if (!q)
                q = &g.open().sql(kTagNameIn);
            else
                q->sql(", ");
            q->param(e.get_ref<const std::string&>());
        }
        if (q)
            q->sql("))");
        else
            g.open().sql("0");  // no name to look for: no lecture matches
        return;
    }
    static const std::string kEmpty;
    const std::string& text = c.value.is_string() ? c.value.get_ref<const std::string&>() : kEmpty;
    g.open().sql(kTagNameLike).param(like_pattern(text)).sql(")");
}

// --- reading rows ----------------------------------------------------------------------------------

// The tag statement: every tag row of the selected lectures (or of all lectures), grouped by
// lecture and, within one lecture, in the order of the tag ids, which is the order in which a
// look-up of one lecture's tags (lecture_tags' key, then tags) returns them. A lecture whose
// id is not text is looked up as '', as its tags always were.
constexpr Sql kTagNames = "SELECT t.name, lt.lecture_id FROM lecture_tags lt JOIN tags t ON t.id = lt.tag_id";
constexpr Sql kOfSelected = " WHERE lt.lecture_id IN (SELECT iif(typeof(id) = 'text', id, '') FROM lectures";
constexpr Sql kTagOrder = " ORDER BY lt.lecture_id, lt.tag_id";

// The row's id as stored text, for the tag look-up (the record's id is "" for text that is
// not UTF-8; the tags are still those stored under its bytes).
std::string_view stored_id(const db::Statement& row, int col) {
    return col < 0 ? std::string_view() : row.text_view(col);
}

// The tag names of the listed lectures, read with one statement before the lectures.
class TagIndex {
public:
    // Errors are kept, not returned: they concern only the lectures that are then listed.
    void read(db::Connection& conn, const LectureSelection& selection) {
        SqlBuilder q(kTagNames);
        if (selection.narrow) q.sql(kOfSelected).append(selection.where).sql(")");
        q.sql(kTagOrder);
        auto st = conn.prepare(q.text());
        q.bind_to(st);
        auto read = st.each_row([&](const db::Statement& row) {
            if (row.column_type(1) != SQLITE_TEXT) return;  // equal to no text id
            const std::string_view id = row.text_view(1);
            if (groups_.empty() || view(groups_.back().id) != id) {
                groups_.push_back({add(id), static_cast<std::uint32_t>(names_.size()), 0, std::nullopt});
            }
            Group& g = groups_.back();
            if (g.error) return;
            if (row.column_type(0) != SQLITE_TEXT) {
                g.error = row.get<std::string>(0).error();  // the text the name's read has always failed with
                names_.resize(g.first);
                g.count = 0;
                return;
            }
            names_.push_back(add(row.text_view(0)));
            ++g.count;
        });
        if (!read.ok()) failed_ = std::move(read).error();
        // A group still being read when the statement failed is incomplete.
        if (failed_ && !groups_.empty()) groups_.pop_back();
    }

    // The lecture's tag names into `out`, valid until the index goes, or the error that kept
    // them from being read (and `out` empty).
    AppResult<void> tags_of(std::string_view id, std::vector<std::string_view>& out) const {
        out.clear();
        const auto it = std::lower_bound(groups_.begin(), groups_.end(), id,
                                         [&](const Group& g, std::string_view key) { return view(g.id) < key; });
        if (it != groups_.end() && view(it->id) == id) {
            if (it->error) return Err{*it->error};
            for (std::uint32_t i = 0; i < it->count; ++i) out.push_back(view(names_[it->first + i]));
            return {};
        }
        if (failed_) return Err{*failed_};  // the statement stopped before reaching this lecture
        return {};
    }

private:
    struct Span {
        std::uint32_t at, size;  // in bytes_
    };
    struct Group {
        Span id;
        std::uint32_t first, count;  // in names_
        std::optional<AppError> error;
    };
    Span add(std::string_view text) {
        const Span s{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
        bytes_ += text;
        return s;
    }
    std::string_view view(Span s) const { return std::string_view(bytes_).substr(s.at, s.size); }

    std::string bytes_;          // every id and name, one after the other
    std::vector<Group> groups_;  // in the statement's order: ascending id bytes, as lower_bound needs
    std::vector<Span> names_;
    std::optional<AppError> failed_;
};

// A read transaction around the two statements, so that the tags are those of the lectures as
// listed; none when the caller's connection is inside a transaction already.
class ReadSnapshot {
public:
    explicit ReadSnapshot(db::Connection& conn) : conn_(conn.in_transaction() ? nullptr : &conn) {}
    AppResult<void> begin() { return conn_ ? conn_->exec("BEGIN") : AppResult<void>{}; }
    ~ReadSnapshot() {
        if (conn_ && conn_->in_transaction()) (void)conn_->exec("COMMIT");
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    db::Connection* conn_;
};

}  // namespace

void apply_lecture_filter(SqlBuilder& query, const args::FilterQuery& filter) {
    GroupWriter group(query, filter.matchType);
    for (const auto& c : filter.conditions) {
        if (c.field == kTagsField) {
            tags_clause(group, c);
        } else if (const auto* field = find_entry(kColumnFields, c.field)) {
            column_clause(group, *field, c);
        }
    }
    group.close();
}

LectureSelection lecture_list_selection(const std::optional<args::FilterQuery>& filter) {
    LectureSelection s{SqlBuilder(" WHERE deleted_at IS NULL"), " ORDER BY updated_at DESC", false};
    if (filter) {
        const auto unfiltered = s.where.text().size();
        apply_lecture_filter(s.where, *filter);
        s.narrow = s.where.text().size() != unfiltered;
    }
    return s;
}

namespace {

// Runs the selection: `on_row(statement, columns, tags)` for each lecture, in order.
template <class OnRow>
AppResult<void> scan_lectures(db::Connection& conn, const LectureSelection& selection, OnTagError on_tag_error,
                              OnRow&& on_row) {
    ReadSnapshot snapshot(conn);
    LUMORA_CHECK(snapshot.begin());
    TagIndex tags;
    tags.read(conn, selection);

    SqlBuilder q(selection.select);
    q.append(selection.where).sql(selection.order);
    auto st = conn.prepare(q.text());
    q.bind_to(st);
    const LectureColumns cols(st);
    std::vector<std::string_view> names;
    return st.each_row([&](const db::Statement& row) -> AppResult<void> {
        auto found = tags.tags_of(stored_id(row, cols[LectureColumns::Id]), names);
        if (!found.ok() && on_tag_error == OnTagError::Fail) return found;
        on_row(row, cols, names);
        return {};
    });
}

}  // namespace

AppResult<std::vector<records::Lecture>> read_lectures(db::Connection& conn, const LectureSelection& selection,
                                                       OnTagError on_tag_error) {
    std::vector<records::Lecture> lectures;
    LUMORA_CHECK(scan_lectures(
        conn, selection, on_tag_error,
        [&](const db::Statement& row, const LectureColumns& cols, const std::vector<std::string_view>& tags) {
            lectures.push_back(lecture_from_row(row, cols, std::vector<std::string>(tags.begin(), tags.end())));
        }));
    return lectures;
}

AppResult<json::RawJson> lectures_json(db::Connection& conn, const LectureSelection& selection,
                                       OnTagError on_tag_error) {
    // A large answer is written into a buffer sized once: the row count (only a hint, read
    // before the listing's own transaction) times the size of the first rows.
    std::size_t expected_rows = 0;
    if (!selection.narrow) {
        SqlBuilder count("SELECT count(*) FROM lectures");
        count.append(selection.where);
        auto st = conn.prepare(count.text());
        count.bind_to(st);
        expected_rows = static_cast<std::size_t>(st.first_row<std::int64_t>().value_or(std::nullopt).value_or(0));
    }
    constexpr std::size_t kSampleRows = 32;
    json::RawJson out;
    std::string& text = out.text;
    text.reserve(64 * 1024);
    text += '[';
    std::size_t rows = 0;
    LUMORA_CHECK(scan_lectures(
        conn, selection, on_tag_error,
        [&](const db::Statement& row, const LectureColumns& cols, const std::vector<std::string_view>& tags) {
            if (rows++) text += ',';
            append_lecture_json(text, row, cols, tags);
            if (rows == kSampleRows && expected_rows > kSampleRows)
                text.reserve(text.size() / kSampleRows * expected_rows * 9 / 8);
        }));
    text += ']';
    return out;
}

AppResult<std::vector<records::Lecture>> list_lectures(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    return read_lectures(*conn, lecture_list_selection(std::nullopt), OnTagError::Fail);
}

AppResult<std::optional<records::Lecture>> get_lecture(db::Pool& pool, std::string_view id) {
    LUMORA_TRY(auto conn, pool.acquire());
    LectureSelection s{SqlBuilder(" WHERE id = "), "", true};
    s.where.param(std::string(id));
    LUMORA_TRY(auto rows, read_lectures(*conn, s, OnTagError::Fail));
    if (rows.empty()) return std::optional<records::Lecture>{};
    return std::optional<records::Lecture>(std::move(rows.front()));
}

AppResult<json::RawJson> list_lectures_json(db::Pool& pool, const std::optional<std::string>& filter_json) {
    const auto selection = lecture_list_selection(args::lecture_filter(filter_json));
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    return internal_on_error(lectures_json(*conn, selection, OnTagError::EmptyTags));
}

AppResult<json::RawJson> list_trash_json(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    const LectureSelection trash{SqlBuilder(" WHERE deleted_at IS NOT NULL"), " ORDER BY deleted_at DESC"};
    return lectures_json(*conn, trash, OnTagError::Fail);
}

}  // namespace lumora::library
