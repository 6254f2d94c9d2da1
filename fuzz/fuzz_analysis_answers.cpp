// Feeds arbitrary bytes to the lecture analyses' local counts, cleaners and answer readers; the
// first byte picks which. Nothing may crash or throw; every cleaned text is a piece of the
// input without outer white space; counts are positive; kept links are complete.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "types/records/analysis_answers.hpp"

namespace {

// Holds a cleaner to two properties: its output is no longer than its input and has no white space
// at either end. Breaking one aborts, which the fuzzer reports as a crash on that input.
void check_clean(std::string_view in, const std::string& out) {
    if (out.size() > in.size()) std::abort();
    if (lumora::text::has_outer_white_space(out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    // The selector needs one byte; a one-byte input still goes on, with an empty text.
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (selector % 8) {
        case 0: {
            if (records::count_words(text) < 0) std::abort();
            const auto counts = records::count_filler_words(text);
            // A word that does not occur must be absent rather than listed with 0. The type test
            // comes first, so get only runs on an integer.
            for (const auto& [word, n] : counts.items())
                if (!n.is_number_integer() || n.get<std::int64_t>() <= 0) std::abort();
            const auto excerpt = records::transcript_excerpt(text);
            // The excerpt must be a prefix of the text, with its limit counted in bytes.
            if (excerpt.size() > records::kExcerptBytes || !text.starts_with(excerpt)) std::abort();
            (void)json::to_compact(counts);
            break;
        }
        case 1: {
            auto parsed = json::parse(text);
            // Text that is not JSON is replaced by the fallback answer, so the reader below runs
            // on every input.
            const json::Value answer = parsed.ok() ? std::move(*parsed) : records::analytics_fallback(7);
            const std::int64_t durations[] = {0, 600'000, -1, INT64_MAX};
            // The selector's higher bits pick the duration independently of the case: 17 gives
            // case 1 (17 % 8) and index 2 (17 / 8 % 4), so -1.
            const auto f = records::read_analytics_answer(answer, durations[selector / 8 % 4]);
            (void)json::to_json(f.speakerStats);
            (void)json::to_json(f.sentimentTimeline);
            (void)json::to_json(f.topTopics);
            break;
        }
        case 2: check_clean(text, records::clean_translation_answer(text)); break;
        case 3: check_clean(text, records::clean_highlight_answer(text)); break;
        case 4: check_clean(text, records::clean_pattern_answer(text)); break;
        case 5: check_clean(text, records::clean_podcast_script(text)); break;
        case 6: {
            check_clean(text, records::clean_insights_answer(text));
            for (const auto& link : records::read_cross_lecture_links(text))
                if (link.sourceLectureId.empty() || link.targetLectureId.empty() || link.explanation.empty())
                    std::abort();
            break;
        }
        // Only remainder 7 lands here. A reader may decline the text; what it does return must be
        // writable as JSON.
        default: {
            if (auto blocks = records::read_highlight_answer(text)) (void)json::to_json(*blocks);
            if (auto patterns = records::read_pattern_answer(text)) (void)json::to_json(*patterns);
            if (auto comparison = records::read_comparison_answer(text)) (void)json::to_json(*comparison);
            break;
        }
    }
    return 0;
}
