/*
 * Fills folders, tags, lectures and their links with rows computed from indexes alone, so equal
 * seeds give equal data. Folders and tags go in first because the lecture loop picks from their
 * collected ids by remainder. All rows share one connection and one transaction, and a failing
 * statement returns its error before the commit.
 */
#include "support/library_fixture.hpp"

#include <chrono>
#include <cstdio>

#include "core/time.hpp"

namespace lumora::test {
namespace {

// width is a minimum, padded with zeros: 7 at width 3 gives 007, while 1000 stays whole. Ids
// therefore sort as text in index order only while the numbers fit the width.
std::string numbered(const char* prefix, std::size_t i, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%0*zu", prefix, width, i);
    return buf;
}

}  // namespace

std::string seeded_lecture_id(std::size_t i) { return numbered("lecture-", i, 5); }

AppResult<SeededLibrary> seed_library(db::Pool& pool, const LibrarySeed& seed) {
    SeededLibrary out;
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_TRY(auto tx, conn->begin());

    for (std::size_t f = 0; f < seed.folders; ++f) {
        std::string id = numbered("folder-", f, 3);
        LUMORA_CHECK(conn->prepare("INSERT INTO folders (id, name) VALUES (?, ?)")
                         .bind(1, id)
                         .bind(2, "Folder " + std::to_string(f))
                         .execute());
        out.folder_ids.push_back(std::move(id));
    }
    std::vector<std::string> tag_ids;
    for (std::size_t t = 0; t < seed.tags; ++t) {
        std::string id = numbered("tag-", t, 3);
        std::string name = "Tag " + std::to_string(t);
        LUMORA_CHECK(conn->prepare("INSERT INTO tags (id, name) VALUES (?, ?)").bind(1, id).bind(2, name).execute());
        tag_ids.push_back(std::move(id));
        out.tag_names.push_back(std::move(name));
    }

    const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
    for (std::size_t i = 0; i < seed.lectures; ++i) {
        std::string id = seeded_lecture_id(i);
        const auto when = timeutil::rfc3339_utc(base + std::chrono::seconds(i));
        // With 10 folders, lecture 9 goes into folder 9, lecture 10 into none and lecture 11 into
        // folder 0 again. The extra slot also keeps the divisor above 0 when no folders are
        // seeded.
        const std::size_t slot = i % (seed.folders + 1);
        auto st = conn->prepare(
            "INSERT INTO lectures (id, title, course_label, folder_id, created_at, updated_at, duration_ms, source, "
            "is_favorite, is_pinned, deleted_at, course, semester, teacher, subject, is_archived) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 'extension', ?, ?, ?, ?, ?, ?, ?, ?)");
        // Lecture 0 passes each remainder test, so it is a favourite and carries every flag whose
        // interval is set.
        st.bind(1, id)
            .bind(2, "Lecture " + std::to_string(i) + ": " + std::string(kTopics[i % kTopics.size()]))
            .bind(3, "C" + std::to_string(i % 7))
            .bind(4, slot < seed.folders ? std::optional<std::string>(out.folder_ids[slot]) : std::nullopt)
            .bind(5, when)
            .bind(6, when)
            .bind(7, static_cast<std::int64_t>(60'000 * (i % 90)))
            .bind(8, i % 3 == 0)
            .bind(9, seed.pinned_every != 0 && i % seed.pinned_every == 0)
            .bind(10, seed.trashed_every != 0 && i % seed.trashed_every == 0
                          ? std::optional<std::int64_t>(1'700'000'000'000 + static_cast<std::int64_t>(i))
                          : std::nullopt)
            .bind(11, "Course " + std::to_string(i % 7))
            .bind(12, "2024 S")
            .bind(13, "Teacher " + std::to_string(i % 5))
            .bind(14, kSubjects[i % kSubjects.size()])
            .bind(15, seed.archived_every != 0 && i % seed.archived_every == 0);
        LUMORA_CHECK(st.execute());
        // With 0 tags the second condition skips the loop, and with it a remainder by 0.
        for (std::size_t k = 0; k < seed.tags_per_lecture && k < seed.tags; ++k) {
            // Steps of 7 can return to the same tag: 14 tags give lecture 0 the tags 0, 7 and 0.
            // OR IGNORE keeps the repeat from failing the seeding.
            LUMORA_CHECK(conn->prepare("INSERT OR IGNORE INTO lecture_tags (lecture_id, tag_id) VALUES (?, ?)")
                             .bind(1, id)
                             .bind(2, tag_ids[(i + 7 * k) % seed.tags])
                             .execute());
        }
        out.lecture_ids.push_back(std::move(id));
    }
    LUMORA_CHECK(tx.commit());
    return out;
}

}  // namespace lumora::test
