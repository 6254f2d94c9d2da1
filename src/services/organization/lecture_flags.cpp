/*
 * Builds one UPDATE whose column comes from a constant table, while the value and the ids travel
 * as bound parameters, and runs it inside a transaction. The builder collects the text and the
 * parameters side by side, so both must be complete before the statement is prepared and bound.
 */
#include "services/organization/lecture_flags.hpp"

#include "services/library/sql_builder.hpp"

namespace lumora::organization {
namespace {

using library::Sql;
using library::SqlBuilder;

struct FlagStatement {
    LectureFlag flag;
    Sql start;  // "UPDATE lectures SET <column> = "
};
constexpr FlagStatement kFlagStatements[] = {
    {LectureFlag::Pinned, "UPDATE lectures SET is_pinned = "},
    {LectureFlag::Favorite, "UPDATE lectures SET is_favorite = "},
    {LectureFlag::Archived, "UPDATE lectures SET is_archived = "},
};

Sql statement_start(LectureFlag flag) {
    for (const auto& f : kFlagStatements)
        if (f.flag == flag) return f.start;
    return kFlagStatements[0].start;  // unreachable: every flag has its row
}

}  // namespace

AppResult<void> set_lectures_flag(db::Pool& pool, LectureFlag flag, const std::vector<std::string>& lecture_ids,
                                  bool value) {
    if (lecture_ids.empty()) return {};
    SqlBuilder q(statement_start(flag));
    // With value true and two ids the text ends in "= ? WHERE id IN (?, ?)" and the parameters are
    // 1, then the ids in list order.
    q.param(std::int64_t{value ? 1 : 0}).sql(" WHERE id IN (");
    for (std::size_t i = 0; i < lecture_ids.size(); ++i) {
        if (i) q.sql(", ");
        q.param(lecture_ids[i]);
    }
    q.sql(")");
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());
    auto st = conn->prepare(q.text());
    q.bind_to(st);
    // A failure returns here, before the commit.
    LUMORA_CHECK(st.execute());
    return tx.commit();
}

}  // namespace lumora::organization
