// Argument types of the chat, conversation, tutoring and live co-pilot commands, and the
// scope of a conversation or study action (`ChatScope`) with its stored text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "json/codec.hpp"

namespace lumora::args {

// ---------------------------------------------------------------------------------------
// Chats and tutoring
// ---------------------------------------------------------------------------------------

// One turn of a chat. Only the role "user" (exactly) marks the user's turns.
struct ChatMessage {
    std::string role;
    std::string content;
    bool operator==(const ChatMessage&) const = default;
};
constexpr auto describe(json::Tag<ChatMessage>) {
    using T = ChatMessage;
    return json::record<T>("ChatMessage", json::field("role", &T::role), json::field("content", &T::content));
}

// ai_chat_send: a question, grounded in one lecture when lectureId is given.
struct AiChatInput {
    std::optional<std::string> lectureId;
    std::string prompt;
    std::vector<ChatMessage> history;
    bool operator==(const AiChatInput&) const = default;
};
constexpr auto describe(json::Tag<AiChatInput>) {
    using T = AiChatInput;
    return json::record<T>("AiChatInput", json::field("lectureId", &T::lectureId), json::field("prompt", &T::prompt),
                           json::field("history", &T::history));
}

// folder_chat_send: a question over the lectures of a folder.
struct FolderChatInput {
    std::string folderId;
    std::string prompt;
    std::vector<ChatMessage> history;
    bool operator==(const FolderChatInput&) const = default;
};
constexpr auto describe(json::Tag<FolderChatInput>) {
    using T = FolderChatInput;
    return json::record<T>("FolderChatInput", json::field("folderId", &T::folderId), json::field("prompt", &T::prompt),
                           json::field("history", &T::history));
}

// global_memory_chat_send: a question over every past meeting and lecture.
struct GlobalMemoryChatInput {
    std::string prompt;
    std::vector<ChatMessage> history;
    bool operator==(const GlobalMemoryChatInput&) const = default;
};
constexpr auto describe(json::Tag<GlobalMemoryChatInput>) {
    using T = GlobalMemoryChatInput;
    return json::record<T>("GlobalMemoryChatInput", json::field("prompt", &T::prompt),
                           json::field("history", &T::history));
}

// send_tutor_action: a tutoring action ("explain", "simplify", ...) on a passage of a lecture.
struct TutorActionInput {
    std::string lectureId;
    std::string actionType;
    std::optional<std::string> targetId;
    std::optional<std::string> targetText;  // none counts as the empty text
    bool operator==(const TutorActionInput&) const = default;
};
constexpr auto describe(json::Tag<TutorActionInput>) {
    using T = TutorActionInput;
    return json::record<T>("TutorActionInput", json::field("lectureId", &T::lectureId),
                           json::field("actionType", &T::actionType), json::field("targetId", &T::targetId),
                           json::field("targetText", &T::targetText));
}

// ---------------------------------------------------------------------------------------
// Live co-pilot
// ---------------------------------------------------------------------------------------

// transcribe_live_audio_chunk: one Base64 chunk of recorded audio.
struct TranscribeAudioChunkInput {
    std::string audioBase64;
    std::string mimeType;
    std::optional<std::string> languageHint;
    bool operator==(const TranscribeAudioChunkInput&) const = default;
};
constexpr auto describe(json::Tag<TranscribeAudioChunkInput>) {
    using T = TranscribeAudioChunkInput;
    return json::record<T>("TranscribeAudioChunkInput", json::field("audioBase64", &T::audioBase64),
                           json::field("mimeType", &T::mimeType), json::field("languageHint", &T::languageHint));
}

// detect_decisions_live and analyze_interview_live: the latest stretch of the live
// transcript. Two records of the same shape that differ only in their name.
struct DetectDecisionInput {
    std::string transcript_buffer;
    bool operator==(const DetectDecisionInput&) const = default;
};
constexpr auto describe(json::Tag<DetectDecisionInput>) {
    using T = DetectDecisionInput;
    return json::record<T>("DetectDecisionInput", json::field("transcript_buffer", &T::transcript_buffer));
}

struct AnalyzeInterviewInput {
    std::string transcript_buffer;
    bool operator==(const AnalyzeInterviewInput&) const = default;
};
constexpr auto describe(json::Tag<AnalyzeInterviewInput>) {
    using T = AnalyzeInterviewInput;
    return json::record<T>("AnalyzeInterviewInput", json::field("transcript_buffer", &T::transcript_buffer));
}

// confirm_live_decision: a decision the user confirmed, recorded as an action item.
struct ConfirmDecisionInput {
    std::string lecture_id;
    std::string decision_text;
    bool operator==(const ConfirmDecisionInput&) const = default;
};
constexpr auto describe(json::Tag<ConfirmDecisionInput>) {
    using T = ConfirmDecisionInput;
    return json::record<T>("ConfirmDecisionInput", json::field("lecture_id", &T::lecture_id),
                           json::field("decision_text", &T::decision_text));
}

// enhance_notes_live: raw notes to restructure, with optional transcript beside them.
struct EnhanceNotesInput {
    std::string raw_notes;
    std::optional<std::string> transcript_context;
    bool operator==(const EnhanceNotesInput&) const = default;
};
constexpr auto describe(json::Tag<EnhanceNotesInput>) {
    using T = EnhanceNotesInput;
    return json::record<T>("EnhanceNotesInput", json::field("raw_notes", &T::raw_notes),
                           json::field("transcript_context", &T::transcript_context));
}

// save_live_scratchpad: the whole scratchpad text of a meeting; it replaces the saved one.
struct SaveLiveScratchpadInput {
    std::string lectureId;
    std::string notes;
    bool operator==(const SaveLiveScratchpadInput&) const = default;
};
constexpr auto describe(json::Tag<SaveLiveScratchpadInput>) {
    using T = SaveLiveScratchpadInput;
    return json::record<T>("SaveLiveScratchpadInput", json::field("lectureId", &T::lectureId),
                           json::field("notes", &T::notes));
}

// ---------------------------------------------------------------------------------------
// Conversations
// ---------------------------------------------------------------------------------------

// list_conversations: every given field restricts the list; none given lists all.
struct ConversationFilter {
    std::optional<bool> isPinned;
    std::optional<bool> isFavorite;
    std::optional<bool> isArchived;
    std::optional<std::string> scopeType;  // a ChatScope variant name
    bool operator==(const ConversationFilter&) const = default;
};
constexpr auto describe(json::Tag<ConversationFilter>) {
    using T = ConversationFilter;
    return json::record<T>("ConversationFilter", json::field("isPinned", &T::isPinned),
                           json::field("isFavorite", &T::isFavorite), json::field("isArchived", &T::isArchived),
                           json::field("scopeType", &T::scopeType));
}

// ---------------------------------------------------------------------------------------
// ChatScope: which lectures a conversation or study action covers.
// ---------------------------------------------------------------------------------------

namespace scope {
struct Lecture {
    std::string value;  // lecture id
    bool operator==(const Lecture&) const = default;
};
struct MultiLecture {
    std::vector<std::string> value;  // lecture ids, possibly none
    bool operator==(const MultiLecture&) const = default;
};
struct Folder {
    std::string value;  // folder id
    bool operator==(const Folder&) const = default;
};
struct Subject {
    std::string value;  // subject name
    bool operator==(const Subject&) const = default;
};
struct Semester {
    std::string value;  // semester name
    bool operator==(const Semester&) const = default;
};
struct Library {
    bool operator==(const Library&) const = default;
};
}  // namespace scope

struct ChatScope {
    std::variant<scope::Lecture, scope::MultiLecture, scope::Folder, scope::Subject, scope::Semester, scope::Library>
        value;
    bool operator==(const ChatScope&) const = default;
};
constexpr auto describe(json::Tag<ChatScope>) {
    return json::tagged<ChatScope>("ChatScope", json::alt<scope::Lecture>("lecture"),
                                   json::alt<scope::MultiLecture>("multi_lecture"), json::alt<scope::Folder>("folder"),
                                   json::alt<scope::Subject>("subject"), json::alt<scope::Semester>("semester"),
                                   json::alt<scope::Library>("library"));
}

// The stored form of a scope (the `scope_ref_json` column): compact JSON written from the
// decoded value, so one scope always gives the same bytes whatever the caller sent.
// `library` is the bare string "library"; the others {"<variant>":<data>}.
std::string scope_ref_json(const ChatScope& scope);
// The variant name stored beside it (the `scope_type` column): "lecture", "multi_lecture",
// "folder", "subject", "semester" or "library".
std::string_view scope_type(const ChatScope& scope);
// Reads a stored scope text with the strict reader (blank space around the value allowed,
// anything else after it refused); the error text ends in " at line L column C".
Result<ChatScope, std::string> read_scope_ref(std::string_view text);

// The scope argument of `start_scoped_chat`: a separate enumeration with capitalised names
// and `Collection` in the place of `multi_lecture`. There is no conversion to ChatScope.
enum class ChatScopeKind { Lecture, Folder, Collection, Subject, Semester, Library };
constexpr auto describe(json::Tag<ChatScopeKind>) {
    using K = ChatScopeKind;
    return json::enumeration<K>("ChatScopeKind", json::variant("Lecture", K::Lecture),
                                json::variant("Folder", K::Folder), json::variant("Collection", K::Collection),
                                json::variant("Subject", K::Subject), json::variant("Semester", K::Semester),
                                json::variant("Library", K::Library));
}

}  // namespace lumora::args
