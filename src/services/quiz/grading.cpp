/*
 * Judges single quiz answers and turns counts into a percentage, keeping no state.
 */
#include "core/white_space.hpp"
#include "platform/text/case.hpp"
#include "services/quiz/quiz.hpp"

namespace lumora::quiz {

bool answer_matches(std::string_view submitted, std::string_view stored) {
    return text::to_lower(text::trim_white_space(submitted)) == text::to_lower(text::trim_white_space(stored));
}

double score_pct(std::uint64_t correct, std::uint64_t total) {
    // Without this, 0 of 0 would give NaN; 3 of 4 gives 75.
    if (total == 0) return 0.0;
    return static_cast<double>(correct) / static_cast<double>(total) * 100.0;
}

}  // namespace lumora::quiz
