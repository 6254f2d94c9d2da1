// Records of the live meeting aids: the co-pilot's reading of a caption (read from the model's
// answer), the results of the co-pilot window's commands (snake_case keys) and the payloads of
// the live caption and coaching events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::records {

// Read from the model's answer, then passed on as a generic value; never written as a record.
struct InterviewInsight {
    bool questionDetected = false;
    std::optional<std::string> questionText;
    std::optional<std::string> suggestedAnswer;
    std::vector<std::string> keyTalkingPoints;
    bool decisionDetected = false;  // a missing key reads as false; null is refused
    std::optional<std::string> decisionText;
    std::optional<std::string> decisionReasoning;
};
constexpr auto describe(json::Tag<InterviewInsight>) {
    using T = InterviewInsight;
    return json::record<T>(
        "InterviewInsight", json::field("questionDetected", &T::questionDetected),
        json::field("questionText", &T::questionText), json::field("suggestedAnswer", &T::suggestedAnswer),
        json::field("keyTalkingPoints", &T::keyTalkingPoints),
        json::field("decisionDetected", &T::decisionDetected).or_default(),
        json::field("decisionText", &T::decisionText), json::field("decisionReasoning", &T::decisionReasoning));
}

struct DecisionDetection {
    bool decision_detected = false;
    std::optional<std::string> decision_text;
};
constexpr auto describe(json::Tag<DecisionDetection>) {
    using T = DecisionDetection;
    return json::record<T>("DecisionDetection", json::field("decision_detected", &T::decision_detected),
                           json::field("decision_text", &T::decision_text));
}

struct InterviewAnalysis {
    bool question_detected = false;
    std::optional<std::string> suggested_answer;
};
constexpr auto describe(json::Tag<InterviewAnalysis>) {
    using T = InterviewAnalysis;
    return json::record<T>("InterviewAnalysis", json::field("question_detected", &T::question_detected),
                           json::field("suggested_answer", &T::suggested_answer));
}

struct EnhancedNotes {
    std::string enhanced_markdown;
};
constexpr auto describe(json::Tag<EnhancedNotes>) {
    return json::record<EnhancedNotes>("EnhancedNotes",
                                       json::field("enhanced_markdown", &EnhancedNotes::enhanced_markdown));
}

// Payload of `live_caption_received`.
struct LiveCaptionEvent {
    std::string sessionId;
    std::string text;
    std::int64_t timestamp = 0;  // ms since the epoch
    std::string platform;
};
constexpr auto describe(json::Tag<LiveCaptionEvent>) {
    using T = LiveCaptionEvent;
    return json::record<T>("LiveCaptionEvent", json::field("sessionId", &T::sessionId), json::field("text", &T::text),
                           json::field("timestamp", &T::timestamp), json::field("platform", &T::platform));
}

// Payload of `live_coaching_insight`.
struct LiveCoachingInsight {
    std::string sessionId;
    std::string insightType;
    std::string message;
    std::int64_t timestamp = 0;
};
constexpr auto describe(json::Tag<LiveCoachingInsight>) {
    using T = LiveCoachingInsight;
    return json::record<T>("LiveCoachingInsight", json::field("sessionId", &T::sessionId),
                           json::field("insightType", &T::insightType), json::field("message", &T::message),
                           json::field("timestamp", &T::timestamp));
}

// The result of transcribe_live_audio_chunk: the transcript of one audio chunk, trimmed;
// `language` and `flag` are set only by the Whisper services (the reply's language, else
// "Auto", and the globe symbol). All three are empty when no service heard speech.
struct AudioChunkTranscript {
    std::string text;
    std::string language;
    std::string flag;
    bool operator==(const AudioChunkTranscript&) const = default;
};
constexpr auto describe(json::Tag<AudioChunkTranscript>) {
    using T = AudioChunkTranscript;
    return json::record<T>("AudioChunkTranscript", json::field("text", &T::text),
                           json::field("language", &T::language), json::field("flag", &T::flag));
}

// The model's answer (fences already removed by the caller), strictly: one record, only white
// space after it.
Result<InterviewInsight, std::string> deserialize_interview_insight(std::string_view text);
// A generic object with the seven keys (so its text lists them in byte order).
json::Value interview_insight_to_value(const InterviewInsight& insight);

std::string ipc_body_decision_detection(const DecisionDetection& result);
std::string ipc_body_interview_analysis(const InterviewAnalysis& result);
std::string ipc_body_enhanced_notes(const EnhancedNotes& result);

}  // namespace lumora::records
