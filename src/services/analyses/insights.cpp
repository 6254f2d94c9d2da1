// Cross-lecture insights over the lectures of one course.
#include "core/ids.hpp"
#include "services/ai/service.hpp"
#include "services/analyses/analyses.hpp"
#include "types/records/analysis_answers.hpp"

namespace lumora::analyses {
namespace {

// Asks the model how the lectures of one course relate, then stores and returns the links it
// names. Each lecture becomes one prompt line with its id, title and a capped list of concepts, so
// that the model can refer to lectures by id. Reading the course and calling the model must
// succeed; reading concepts and storing links are best effort and do not fail the request.
constexpr std::size_t kConceptsPerLecture = 15;

// Up to 15 "title (node_type)" texts of the lecture's concepts, joined; a failing read gives none.
std::string concepts_of(db::Pool& pool, const std::string& lecture_id) {
    // A failure here leaves the lecture in the prompt with an empty concept list.
    auto conn = pool.acquire();
    if (!conn.ok()) return {};
    auto st = (*conn)->prepare("SELECT title, node_type FROM knowledge_nodes WHERE lecture_id = ? ORDER BY rowid LIMIT ?");
    st.bind(1, lecture_id).bind(2, static_cast<std::int64_t>(kConceptsPerLecture));
    std::string joined;
    bool first = true;
    auto walked = st.each_row([&](const db::Statement& row) {
        if (!first) joined += ", ";
        first = false;
        joined += std::string(row.text_view(0)) + " (" + std::string(row.text_view(1)) + ")";
    });
    // When the walk breaks off midway, the rows already joined are dropped too, so a partial list
    // is not passed on as whole.
    return walked.ok() ? joined : std::string();
}

// Each link is inserted on its own, so one that cannot be stored does not hold back the others.
// Every call makes a new row id.
void store(db::Pool& pool, const records::CrossLectureLink& link) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare(
        "INSERT INTO cross_lecture_links (id, source_lecture_id, target_lecture_id, link_type, explanation) "
        "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4())
        .bind(2, link.sourceLectureId)
        .bind(3, link.targetLectureId)
        .bind(4, link.linkType)
        .bind(5, link.explanation);
    (void)st.execute();  // an unknown lecture id is refused by the foreign key; the link is still answered
}

}  // namespace

// The reply to this prompt goes to records::read_cross_lecture_links, so the key names in the
// schema and that reader have to change together.
std::string insights_system_prompt() {
    return "You are a Cross-Lecture Reasoning Engine.\n"
           "Analyze multiple lectures in a subject/course and detect:\n"
           "- Repeated concepts across lectures\n"
           "- Prerequisites (Lecture A concept required for Lecture B)\n"
           "- Knowledge progression (How topics build upon each other)\n"
           "- Contradictions or subtle changes in terminology\n"
           "\n"
           "Return ONLY valid JSON matching this schema:\n"
           "[\n"
           "  {\n"
           "    \"source_lecture_id\": \"ID of lecture A\",\n"
           "    \"target_lecture_id\": \"ID of lecture B\",\n"
           "    \"link_type\": \"repeated_concept\" | \"prerequisite\" | \"progression\" | \"contradiction\",\n"
           "    \"explanation\": \"Detailed explanation of relationship\"\n"
           "  }\n"
           "]\n"
           "Raw JSON array only.";
}

AppResult<std::vector<records::CrossLectureLink>> get_cross_lecture_insights(db::Pool& pool,
                                                                             const std::string& course_label) {
    std::vector<std::pair<std::string, std::string>> lectures;  // id, title
    {
        LUMORA_TRY(auto conn, pool.acquire());
        // ?1 stands in both places, so one bind serves both columns, and a lecture that matches on
        // both still comes once.
        auto st = conn->prepare(
            "SELECT id, title FROM lectures WHERE course_label = ?1 OR course = ?1 ORDER BY created_at, rowid");
        st.bind(1, course_label);
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
            lectures.emplace_back(std::string(row.text_view(0)), std::string(row.text_view(1)));
        }));
    }
    // A link needs two lectures. With none or one the answer is an empty list, not an error, and
    // no model call is made.
    if (lectures.size() < 2) return std::vector<records::CrossLectureLink>{};

    std::string prompt = "Course: " + course_label + "\nLectures:\n";
    for (std::size_t i = 0; i < lectures.size(); ++i) {
        const auto& [id, title] = lectures[i];
        if (i) prompt += "\n";
        // A line reads like: Lecture ID: a1, Title: 'Heat', Concepts: [Entropy (concept), Work
        // (term)].
        prompt += "Lecture ID: " + id + ", Title: '" + title + "', Concepts: [" + concepts_of(pool, id) + "]";
    }
    LUMORA_TRY(auto reply, ai::generate_with_fallback(prompt, insights_system_prompt(), pool));
    auto links = records::read_cross_lecture_links(reply);
    // Storing does not change the list, so the caller gets every link that was read, stored or
    // not.
    for (const auto& link : links) store(pool, link);
    return links;
}

}  // namespace lumora::analyses
