// The action items' append on arbitrary stored content. The input is split at its first NUL:
// the stored content, then the decision entry. Stored content that the strict reader reads as
// an array must give compact text (the writer's own output for its value) that parses to the
// old elements followed by the entry as a string; anything else must be refused, so the
// stored text stays untouched.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "services/live/action_items.hpp"

namespace {

using namespace lumora;

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\0');
    const std::string_view content = input.substr(0, cut);
    const std::string_view entry = cut == std::string_view::npos ? std::string_view("[Key Decision] ") : input.substr(cut + 1);

    const auto before = json::parse(content);
    const auto grown = live::append_entry(content, entry);
    if (!before.ok() || !before->is_array()) {
        require(!grown.has_value());
        return 0;
    }
    // An entry that JSON cannot carry as text (invalid UTF-8) is written by the writer's own
    // rule; the array around it must still hold.
    require(grown.has_value());
    const auto after = json::parse(*grown);
    require(after.ok() && after->is_array());
    require(after->size() == before->size() + 1);
    for (std::size_t i = 0; i < before->size(); ++i) require((*after)[i] == (*before)[i]);
    require(after->back().is_string());
    if (utf8::is_valid(entry)) require(after->back().get_ref<const std::string&>() == entry);
    require(json::to_compact(*after) == *grown);  // compact and stable
    return 0;
}
