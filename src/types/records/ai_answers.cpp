/*
 * Turns JSON text into typed answer records, one record or one list at a time. Each function only
 * names its target type for json::decode_text, while the describe overload in the header gives
 * that type's keys. The functions share no state and can be called in any order; a failure comes
 * back as the string side of the Result, and cleaning the text has to happen before the call.
 */
#include "types/records/ai_answers.hpp"

namespace lumora::records {

Result<PatternResult, std::string> deserialize_pattern_result(std::string_view text) {
    return json::decode_text<PatternResult>(text);
}
Result<PatternConcept, std::string> deserialize_pattern_concept(std::string_view text) {
    return json::decode_text<PatternConcept>(text);
}
Result<ComparisonResult, std::string> deserialize_comparison_result(std::string_view text) {
    return json::decode_text<ComparisonResult>(text);
}
Result<SemanticSearchResult, std::string> deserialize_semantic_search_result(std::string_view text) {
    return json::decode_text<SemanticSearchResult>(text);
}
Result<HighlightBlock, std::string> deserialize_highlight_block(std::string_view text) {
    return json::decode_text<HighlightBlock>(text);
}
Result<FolderSuggestion, std::string> deserialize_folder_suggestion(std::string_view text) {
    return json::decode_text<FolderSuggestion>(text);
}
Result<SpeakerStat, std::string> deserialize_speaker_stat(std::string_view text) {
    return json::decode_text<SpeakerStat>(text);
}
Result<SentimentPoint, std::string> deserialize_sentiment_point(std::string_view text) {
    return json::decode_text<SentimentPoint>(text);
}

// The list readers rely on the element type's own describe, so a key changed there takes effect in
// the single and the list reader alike.
Result<std::vector<HighlightBlock>, std::string> deserialize_highlight_blocks(std::string_view text) {
    return json::decode_text<std::vector<HighlightBlock>>(text);
}
Result<std::vector<FolderSuggestion>, std::string> deserialize_folder_suggestions(std::string_view text) {
    return json::decode_text<std::vector<FolderSuggestion>>(text);
}
Result<std::vector<SpeakerStat>, std::string> deserialize_speaker_stats(std::string_view text) {
    return json::decode_text<std::vector<SpeakerStat>>(text);
}
Result<std::vector<SentimentPoint>, std::string> deserialize_sentiment_points(std::string_view text) {
    return json::decode_text<std::vector<SentimentPoint>>(text);
}

}  // namespace lumora::records
