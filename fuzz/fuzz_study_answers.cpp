// Feeds arbitrary bytes to the readers of the study tools' model replies (both cleanings and
// their element readers) and to the stored date-time reader. Nothing may crash or throw; a
// kept card has a question and an answer; a rendered date-time reads again as itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/time.hpp"
#include "types/records/study_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto cards = records::read_generated_cards(text)) {
        for (const auto& c : *cards)
            if (c.question.empty() || c.answer.empty()) std::abort();
    }
    if (auto questions = records::read_generated_questions(text)) {
        for (const auto& q : *questions)
            if (q.options.empty()) std::abort();
    }
    if (auto rendered = timeutil::naive_iso_text(text)) {
        const std::size_t n = rendered->size();
        if (n != 19 && n != 23 && n != 26 && n != 29) std::abort();
        auto again = timeutil::naive_iso_text(*rendered);
        if (!again || *again != *rendered) std::abort();
    }
    return 0;
}
