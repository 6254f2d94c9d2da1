// The local part of conversation analytics over a 3-hour transcript (about 30,000 words in 60
// rows, joined by blank lines; mostly ASCII with accented and other-script words and fillers):
// word count, the lower-casing for filler words, the ten filler counts and the excerpt. Floor,
// in the same run: a UTF-8 decode loop over the same text counting runs of non-white-space.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "ratio_reporter.hpp"
#include "types/records/analysis_answers.hpp"

namespace {

using namespace lumora;

const std::string& transcript() {
    static const std::string text = [] {
        const std::string_view words[] = {
            "the",   "wave",    "equation", "so",        "um",      "Fourier", "transform", "you know", "basically",
            "right", "okay",    "like",     "actually",  "energy",  "Also",    "number",    "literally", "light",
            "café",  "naïve",   "Straße",   "élan",      "über",    "日本語",  "Ελληνικά",  "Привет",   "数学",
            "and",   "because", "frequency", "amplitude", "İstanbul"};
        std::mt19937 rng(38);
        std::string out;
        for (int row = 0; row < 60; ++row) {
            if (row) out += "\n\n";
            for (int w = 0; w < 500; ++w) {
                if (w) out += (w % 17 == 0) ? ".\n" : " ";
                // Mostly the common ASCII words, now and then a non-ASCII one.
                const std::size_t pick = rng() % 100 < 90 ? rng() % 18 : 18 + rng() % (std::size(words) - 18);
                out += words[pick];
            }
        }
        return out;
    }();
    return text;
}

void BM_Analytics_LocalCounts(benchmark::State& state) {
    const std::string& text = transcript();
    for (auto _ : state) {
        auto words = records::count_words(text);
        auto fillers = records::count_filler_words(text);
        auto excerpt = records::transcript_excerpt(text);
        benchmark::DoNotOptimize(words);
        benchmark::DoNotOptimize(fillers);
        benchmark::DoNotOptimize(excerpt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Analytics_LocalCounts)->Unit(benchmark::kMicrosecond);

// Decodes every character (invalid bytes one at a time) and counts runs of non-white-space.
void BM_Floor_DecodeWordRuns(benchmark::State& state) {
    const std::string& text = transcript();
    for (auto _ : state) {
        std::int64_t words = 0;
        bool in_word = false;
        std::size_t i = 0;
        while (i < text.size()) {
            char32_t c;
            if (static_cast<unsigned char>(text[i]) < 0x80) {
                c = static_cast<unsigned char>(text[i++]);
            } else {
                const std::size_t valid = utf8::valid_prefix(std::string_view(text).substr(i, 4));
                if (valid == 0) {
                    c = 0xFFFD;
                    ++i;
                } else {
                    c = utf8::decode(text, i);
                }
            }
            const bool space = text::is_white_space(c);
            if (!space && !in_word) ++words;
            in_word = !space;
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Floor_DecodeWordRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("transcript: %zu bytes, %lld words\n", transcript().size(),
                static_cast<long long>(records::count_words(transcript())));
    return lumora::bench::run_with_ratios(argc, argv, {{"BM_Analytics_LocalCounts", "BM_Floor_DecodeWordRuns"}});
}
