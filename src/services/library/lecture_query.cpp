#include "services/library/lecture_query.hpp"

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

// The row's id as stored text, for the tag query (the record's id is "" for text that is
// not UTF-8; the tag query still looks for the stored bytes).
std::string stored_id(const db::Statement& row, int col) {
    return col < 0 ? std::string() : std::string(row.text_view(col));
}

// The tag names of one lecture after another, through one prepared statement.
class TagReader {
public:
    explicit TagReader(db::Connection& conn) : st_(conn.prepare(kLectureTagsSql)) {}

    AppResult<std::vector<std::string>> tags_of(const std::string& lecture_id) {
        st_.reset();
        st_.bind(1, lecture_id);
        return st_.rows<std::string>();
    }

private:
    db::Statement st_;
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

SqlBuilder lecture_list_query(const std::optional<args::FilterQuery>& filter) {
    SqlBuilder q(kSelectLectures);
    q.sql(" WHERE deleted_at IS NULL");
    if (filter) apply_lecture_filter(q, *filter);
    q.sql(" ORDER BY updated_at DESC");
    return q;
}

AppResult<std::vector<records::Lecture>> read_lectures(db::Connection& conn, const SqlBuilder& query,
                                                       OnTagError on_tag_error) {
    std::vector<records::Lecture> lectures;
    std::vector<std::string> ids;
    {
        auto st = conn.prepare(query.text());
        query.bind_to(st);
        const LectureColumns cols(st);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
            ids.push_back(stored_id(row, cols[LectureColumns::Id]));
            lectures.push_back(lecture_from_row(row, cols, {}));
        }));
    }
    TagReader tags(conn);
    for (std::size_t i = 0; i < lectures.size(); ++i) {
        auto names = tags.tags_of(ids[i]);
        if (names.ok()) {
            lectures[i].tags = std::move(*names);
        } else if (on_tag_error == OnTagError::Fail) {
            return Err{std::move(names).error()};
        }
    }
    return lectures;
}

AppResult<std::vector<records::Lecture>> list_lectures(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    SqlBuilder q(kSelectLectures);
    q.sql(" WHERE deleted_at IS NULL ORDER BY updated_at DESC");
    return read_lectures(*conn, q, OnTagError::Fail);
}

AppResult<std::optional<records::Lecture>> get_lecture(db::Pool& pool, std::string_view id) {
    LUMORA_TRY(auto conn, pool.acquire());
    SqlBuilder q(kSelectLectures);
    q.sql(" WHERE id = ").param(std::string(id));
    LUMORA_TRY(auto rows, read_lectures(*conn, q, OnTagError::Fail));
    if (rows.empty()) return std::optional<records::Lecture>{};
    return std::optional<records::Lecture>(std::move(rows.front()));
}

AppResult<json::RawJson> list_lectures_json(db::Pool& pool, const std::optional<std::string>& filter_json) {
    const auto query = lecture_list_query(args::lecture_filter(filter_json));
    LUMORA_TRY(auto conn, internal_on_error(pool.acquire()));
    LUMORA_TRY(auto rows, internal_on_error(read_lectures(*conn, query, OnTagError::EmptyTags)));
    return lectures_json(rows);
}

AppResult<json::RawJson> list_trash_json(db::Pool& pool) {
    LUMORA_TRY(auto conn, pool.acquire());
    SqlBuilder q(kSelectLectures);
    q.sql(" WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
    LUMORA_TRY(auto rows, read_lectures(*conn, q, OnTagError::Fail));
    return lectures_json(rows);
}

json::RawJson lectures_json(const std::vector<records::Lecture>& lectures) {
    json::RawJson out;
    out.text.reserve(2 + lectures.size() * 512);
    json::Writer w(out.text);
    w.begin_array();
    for (const auto& l : lectures) json::write(w, l);
    w.end_array();
    return out;
}

}  // namespace lumora::library
