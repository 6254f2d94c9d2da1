// The library as a graph of folders, lectures, subjects and tags.
#include <unordered_set>

#include "core/white_space.hpp"
#include "platform/text/case.hpp"
#include "services/analyses/analyses.hpp"

namespace lumora::analyses {
namespace {

// Loads all lectures and folders into memory, then turns them into nodes and links in one pass
// each. Folders go first, because a lecture is linked only to a folder whose node already exists.
// Subject and tag nodes are made on first use, and sets of the ids seen so far keep them from
// being added twice.
std::optional<std::string> opt_text(const db::Statement& row, int column) {
    if (row.column_type(column) == SQLITE_NULL) return std::nullopt;
    return std::string(row.text_view(column));
}

struct LectureRow {
    // NULL stays apart from text here, so a row without an id can be left out of the graph.
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> subject, tags, folder_id;
};

}  // namespace

AppResult<records::KnowledgeGraph> generate_knowledge_graph(db::Pool& pool) {
    std::vector<LectureRow> lectures;
    std::vector<std::pair<std::optional<std::string>, std::string>> folders;
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT id, title, subject, tags_flat, folder_id FROM lectures ORDER BY rowid");
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) {
            lectures.push_back({opt_text(row, 0), std::string(row.text_view(1)), opt_text(row, 2), opt_text(row, 3),
                                opt_text(row, 4)});
        }));
    }
    {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare("SELECT id, name FROM folders ORDER BY rowid");
        LUMORA_CHECK(st.each_row(
            [&](const db::Statement& row) { folders.emplace_back(opt_text(row, 0), std::string(row.text_view(1))); }));
    }

    records::KnowledgeGraph graph;
    std::unordered_set<std::string> folder_ids, subjects, tag_ids;
    for (auto& [id, name] : folders) {
        // The null test must come first, as the insert reads the id; a repeated id adds no second
        // node.
        if (!id || !folder_ids.insert(*id).second) continue;
        graph.nodes.push_back({*id, std::move(name), "Folder"});
    }
    for (auto& l : lectures) {
        if (!l.id) continue;
        const std::string& id = *l.id;
        graph.nodes.push_back({id, std::move(l.title), "Lecture"});
        if (l.folder_id && folder_ids.contains(*l.folder_id)) graph.links.push_back({id, *l.folder_id, 2});
        if (l.subject && !l.subject->empty()) {
            // Subjects are compared byte for byte, so "Math" and "math" become two nodes, unlike
            // tags, which are lowercased.
            std::string subject_id = "subj-" + *l.subject;
            if (subjects.insert(*l.subject).second) graph.nodes.push_back({subject_id, *l.subject, "Subject"});
            graph.links.push_back({id, std::move(subject_id), 3});
        }
        if (!l.tags) continue;
        std::string_view rest = *l.tags;
        // For "AI, ml," the pieces are "AI", "ml" and an empty one, which is dropped; the ids are
        // "tag-ai" and "tag-ml". The last piece has no comma after it, so the end test follows the
        // work.
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view piece = text::trim_white_space(rest.substr(0, comma));
            if (!piece.empty()) {
                std::string tag_id = "tag-" + text::to_lower(piece);
                // The node shows the spelling met first; later spellings only add links to it.
                if (tag_ids.insert(tag_id).second) graph.nodes.push_back({tag_id, std::string(piece), "Tag"});
                graph.links.push_back({id, std::move(tag_id), 1});
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return graph;
}

}  // namespace lumora::analyses
