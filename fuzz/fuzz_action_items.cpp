// The task list's reading and status rewrite over arbitrary stored content. The input is split
// at its first NUL: the content, then the task (the status is "done"). Nothing may throw; a
// rewrite is only ever offered for a document that parses, it is compact (the writer's own
// output for its value) and differs from the content; reading a rewritten document again
// offers no second rewrite; reading the text directly lists what the whole tree lists; a
// status change that is offered holds the status for that task; the direct reading, where
// it answers, writes what the records give.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/action_items/documents.hpp"

namespace {

using namespace lumora;

void require(bool ok) {
    if (!ok) std::abort();
}

void check_rewrite(std::string_view content, const std::optional<std::string>& after) {
    if (!after) return;
    require(json::parse(content).ok());
    require(*after != content);
    const auto again = json::parse(*after);
    require(again.ok());
    require(json::to_compact(*again) == *after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\0');
    const std::string_view content = input.substr(0, cut);
    const std::string_view task = cut == std::string_view::npos ? std::string_view("Ship") : input.substr(cut + 1);
    const action_items::Owner owner{"L1", "Title"};

    std::vector<records::LectureActionItem> items;
    const auto collected = action_items::collect_intelligence(content, owner, items);
    check_rewrite(content, collected);
    if (collected) {
        std::vector<records::LectureActionItem> again;
        require(!action_items::collect_intelligence(*collected, owner, again).has_value());
        require(again.size() == items.size());
    }
    for (const auto& item : items) require(!item.task.empty());
    // Reading the text directly gives what the whole tree gives.
    std::vector<records::LectureActionItem> tree_items;
    require(action_items::collect_intelligence_tree(content, owner, tree_items) == collected);
    require(tree_items.size() == items.size());
    for (std::size_t i = 0; i < items.size(); ++i) require(json::to_json(items[i]) == json::to_json(tree_items[i]));
    // The direct reading, where it answers, writes exactly what the records give.
    {
        std::string direct = "[";
        std::size_t count = 0;
        if (action_items::append_intelligence_items(content, json::quote(owner.lecture_id),
                                                    json::quote(owner.lecture_title), direct, count)) {
            require(!collected.has_value());
            std::string expected = "[";
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) expected.push_back(',');
                json::Writer one(expected);
                json::write(one, items[i]);
            }
            require(count == items.size());
            require(direct == expected);
        } else {
            require(direct == "[" && count == 0);
        }
    }
    {
        std::vector<records::LectureActionItem> decisions;
        action_items::collect_decisions(content, owner, decisions);
        std::string direct = "[";
        std::size_t count = 0;
        if (action_items::append_decision_items(content, json::quote(owner.lecture_id),
                                                json::quote(owner.lecture_title), direct, count)) {
            std::string expected = "[";
            for (std::size_t i = 0; i < decisions.size(); ++i) {
                if (i) expected.push_back(',');
                json::Writer one(expected);
                json::write(one, decisions[i]);
            }
            require(count == decisions.size());
            require(direct == expected);
        } else {
            require(direct == "[" && count == 0);
        }
    }
    action_items::collect_decisions(content, owner, items);
    for (const auto& item : items) (void)json::to_json(item);

    const auto intelligence = action_items::set_intelligence_status(content, task, "done");
    check_rewrite(content, intelligence);
    if (intelligence) require(!action_items::set_intelligence_status(*intelligence, task, "done").has_value());
    const auto decisions = action_items::set_decision_status(content, task, "done");
    check_rewrite(content, decisions);
    if (decisions) {
        std::vector<records::LectureActionItem> listed;
        action_items::collect_decisions(*decisions, owner, listed);
        bool found = false;
        for (const auto& item : listed) found = found || (item.task == task && item.status == "done");
        // An empty decision text turns into an object without a task text, which is not listed.
        require(found || task.empty());
    }
    return 0;
}
