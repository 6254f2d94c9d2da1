/*
 * Instantiates the JSON codec for the live records in one source file: a model's answer is decoded
 * to an InterviewInsight or an error string, an insight becomes a generic value, and three command
 * results become JSON text.
 */
#include "types/records/live.hpp"

namespace lumora::records {

Result<InterviewInsight, std::string> deserialize_interview_insight(std::string_view text) {
    return json::decode_text<InterviewInsight>(text);
}

json::Value interview_insight_to_value(const InterviewInsight& insight) { return json::to_value(insight); }

std::string ipc_body_decision_detection(const DecisionDetection& result) { return json::to_json(result); }
std::string ipc_body_interview_analysis(const InterviewAnalysis& result) { return json::to_json(result); }
std::string ipc_body_enhanced_notes(const EnhancedNotes& result) { return json::to_json(result); }

}  // namespace lumora::records
