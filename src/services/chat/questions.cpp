/*
 * Answers one-shot questions by gathering text from the database, wrapping it in a prompt and
 * asking the model once. With a lecture, lecture_question sends its answer through emit_chunk, as
 * folder_chat_answer does, while library_question returns the text to its caller. The lecture and
 * library paths go through the AI service; the folder path writes its own Gemini body and posts it
 * with the AI runtime's HTTP client. The folder and library queries borrow connections in inner
 * scopes, so none of these is held while the model works.
 */
#include "services/chat/questions.hpp"

#include "core/utf8.hpp"
#include "json/codec.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/service.hpp"
#include "services/gemini/service.hpp"
#include "types/records/ai_answers.hpp"

namespace lumora::chat {
namespace {

// The references are copied into a vector for json::to_json, and its output goes in through raw
// because it is already JSON; string would quote it as text. An empty span still writes the key,
// with an empty array.
std::string chunk_payload(std::string_view chunk, std::span<const records::ChatChunkReference> references) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("chunk");
    w.string(chunk);
    w.key("references");
    w.raw(json::to_json(std::vector<records::ChatChunkReference>(references.begin(), references.end())));
    w.end_object();
    return out;
}

void emit_chunk(EventSink& events, std::string_view chunk,
                std::span<const records::ChatChunkReference> references = {}) {
    events.emit("ai_chat_chunk", chunk_payload(chunk, references));
}

// The first `max_chars` Unicode scalar values of `text`, invalid bytes repaired first.
std::string first_chars(std::string_view text, std::size_t max_chars) {
    std::string valid = utf8::lossy(text);
    std::size_t i = 0;
    // decode moves i past one whole character, so the cut cannot split one: for "aéb" and a limit
    // of 2, i goes 0, 1, 3 and "aé" remains. A shorter text ends the loop at its size and is kept
    // whole.
    for (std::size_t n = 0; n < max_chars && i < valid.size(); ++n) (void)utf8::decode(valid, i);
    valid.resize(i);
    return valid;
}

}  // namespace

std::string lecture_tutor_prompt(std::string_view context) {
    std::string out =
        "You are an expert AI Tutor designed to help students master this lecture material. Base your explanations "
        "on the provided lecture content. When you reference a specific part, include [REF:timestamp:VALUE] or "
        "[REF:screenshot:VALUE] markers.\n\nLECTURE CONTENT:\n";
    out += context;
    return out;
}

AppResult<void> lecture_question(db::Pool& pool, const pipeline::FrameFiles& files, EventSink& events,
                                 const args::AiChatInput& input) {
    // This path leaves the sending of events to chat_with_history and does no citation handling
    // here.
    if (!input.lectureId) return ai::chat_with_history(pool, events, kGeneralTutorPrompt, input.history, input.prompt);

    auto materials = pipeline::load_lecture_context(pool, files, *input.lectureId);
    const std::string context =
        materials.ok() ? pipeline::build_lecture_text_payload(*materials) : std::string(kNoLectureContext);
    LUMORA_TRY(auto answer, ai::generate_with_fallback(ai::build_chat_prompt(input.history, input.prompt),
                                                       lecture_tutor_prompt(context), pool));
    std::vector<records::ChatChunkReference> references;
    // The citations are read from the untouched answer; stripping the markers first would leave
    // nothing to extract.
    for (auto& [kind, value] : gemini::extract_ref_citations(answer))
        references.push_back({std::move(kind), std::move(value)});
    emit_chunk(events, gemini::strip_ref_citations(answer), references);
    return {};
}

AppResult<FolderSummaries> folder_summaries(db::Pool& pool, std::string_view folder_id) {
    std::vector<std::string> ids;
    {
        // This connection goes back to the pool at the end of the block, before the loop below
        // borrows its own; otherwise one call would hold two at once.
        LUMORA_TRY(auto conn, pool.acquire());
        // ?1 appears twice but is bound once. The subquery goes down one level: for A containing B
        // containing C, a question on A covers lectures in A and B, not C.
        auto st = conn->prepare(
            "SELECT id FROM lectures WHERE folder_id = ?1 OR folder_id IN (SELECT id FROM folders WHERE parent_id = "
            "?1)");
        st.bind(1, folder_id);
        LUMORA_TRY(ids, st.rows<std::string>());
    }
    FolderSummaries out;
    // Counted before the artifact lookup drops any lecture, so that folder_chat_answer can tell a
    // folder without lectures from one whose lectures have no summary.
    out.lectures = ids.size();
    for (auto& id : ids) {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(
            "SELECT content_json FROM lecture_artifacts WHERE lecture_id = ? AND artifact_type = "
            "'lecture_intelligence' AND status = 'done' ORDER BY version DESC, rowid ASC LIMIT 1");
        st.bind(1, id);
        LUMORA_TRY(auto content, st.first_row<std::string>());
        if (!content) continue;
        // Content that does not parse or has no summary string leaves the lecture out; an older
        // version is not tried, since the query returned just one row. Moving id is fine because
        // ids is not read again.
        if (auto summary = folder_summary_of(*content)) out.summaries.emplace_back(std::move(id), std::move(*summary));
    }
    return out;
}

std::string folder_system_text(std::span<const std::pair<std::string, std::string>> summaries) {
    std::string out =
        "You are an expert AI Tutor analyzing a whole folder of lectures. Ground your answers ONLY in the combined "
        "context below. If the answer is not in the text, say 'I couldn't find that information in this "
        "folder.'\n\nCONTEXT:\n";
    // The pair ("L1", "Intro") becomes "\n--- LECTURE L1 ---\nIntro\n". The closing newline and
    // the next block's opening one put a blank line between lectures.
    for (const auto& [id, summary] : summaries) {
        out += "\n--- LECTURE ";
        out += id;
        out += " ---\n";
        out += summary;
        out += "\n";
    }
    return out;
}

std::string folder_request_body(const args::FolderChatInput& input, std::string_view system_text) {
    std::string out;
    json::Writer w(out);
    // Writes one complete element of "contents", so it may be called only while that array is
    // open.
    auto turn = [&](std::string_view role, std::string_view text) {
        w.begin_object();
        w.key("role");
        w.string(role);
        w.key("parts");
        w.begin_array();
        w.begin_object();
        w.key("text");
        w.string(text);
        w.end_object();
        w.end_array();
        w.end_object();
    };
    w.begin_object();
    w.key("contents");
    w.begin_array();
    // Gemini's contents know the roles "user" and "model", so a stored "assistant" turn goes out
    // as "model".
    for (const auto& m : input.history) turn(m.role == "user" ? "user" : "model", m.content);
    turn("user", input.prompt);
    w.end_array();
    w.key("systemInstruction");
    w.begin_object();
    w.key("parts");
    w.begin_array();
    w.begin_object();
    w.key("text");
    w.string(system_text);
    w.end_object();
    w.end_array();
    w.end_object();
    w.end_object();
    return out;
}

AppResult<void> folder_chat_answer(db::Pool& pool, EventSink& events, const args::FolderChatInput& input) {
    LUMORA_TRY(auto folder, folder_summaries(pool, input.folderId));
    // This test must come before the one on summaries, because a folder without lectures has no
    // summaries either and would get the other message. Both run before the key lookup, so these
    // two replies need no API key.
    if (folder.lectures == 0) {
        emit_chunk(events, kFolderEmpty);
        return {};
    }
    if (folder.summaries.empty()) {
        emit_chunk(events, kFolderNoContent);
        return {};
    }
    const std::string system_text = folder_system_text(folder.summaries);
    LUMORA_TRY(auto key, gemini::get_gemini_api_key(&pool));

    const auto rt = ai::runtime();
    http::Request request;
    request.method = "POST";
    request.url = rt->base_url(endpoints::Service::Gemini) + std::string(kFolderModelPath);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = folder_request_body(input, system_text);
    ai::apply_gemini_auth(request, key);
    auto response = rt->client().perform(request, rt->request_options());
    // Covers a request that brought back no response; the HTTP status is not looked at here.
    if (!response.ok()) return Err{AppError::internal(std::move(response).error().text)};
    // The reader takes candidates[0].content.parts[0].text. JSON without that path, an error reply
    // included, gives the fixed kFolderNotFound text as the answer; a body that is not JSON is the
    // error case.
    auto answer = read_folder_answer(response->body);
    if (!answer.ok()) return Err{AppError::internal(std::move(answer).error())};
    emit_chunk(events, *answer);
    return {};
}

std::string library_prompt(std::span<const LibraryTranscript> rows, std::string_view query) {
    std::string out;
    if (rows.empty()) {
        out =
            "You are a helpful and intelligent AI assistant built into a meeting recording app called 'Lumora'. The "
            "user currently has NO recorded meeting transcripts in their database. If they ask about past meetings, "
            "politely inform them that they haven't recorded any yet and offer to help them get started. If they "
            "ask a general question or just want to chat, engage with them normally.\n\nUser's "
            "Query/Conversation:\n";
        out += query;
        return out;
    }
    std::string context;
    for (const auto& r : rows) {
        context += "--- Meeting: ";
        context += r.title;
        context += " ---\n";
        // The limit applies to each transcript, not to the prompt: the ten rows library_question
        // can pass add up to 10 × 20,000 = 200,000 characters, plus titles and headings.
        context += first_chars(r.content, kLibraryTranscriptChars);
        context += "\n\n";
    }
    out =
        "You are an AI assistant helping the user recall information across all their past meetings.\nThe "
        "following is the transcript context from the user's most recent meetings:\n\n";
    out += context;
    out += "\n\nUser's Question/Conversation:\n";
    out += query;
    out +=
        "\n\nPlease answer the user's question clearly. If the answer is not contained in the meetings, say so, but "
        "feel free to provide general knowledge if relevant.";
    return out;
}

AppResult<std::string> library_question(db::Pool& pool, std::string_view query) {
    std::vector<LibraryTranscript> rows;
    {
        // The limit counts pairs, not lectures, so a lecture with three transcripts can take three
        // of the ten places. The number n carries the order through the second pair of joins,
        // which promise none of their own.
        LUMORA_TRY(auto conn, pool.acquire());
        // The ten (lecture, transcript) pairs are chosen first, so the sort carries row ids rather
        // than whole transcripts; only the ten chosen contents are read.
        auto st = conn->prepare(
            "SELECT l.title, l.created_at, t.content FROM (SELECT l.rowid AS lecture_row, t.rowid AS "
            "transcript_row, row_number() OVER (ORDER BY l.created_at DESC) AS n FROM lectures l JOIN transcripts t "
            "ON l.id = t.lecture_id ORDER BY l.created_at DESC LIMIT 10) AS newest JOIN lectures l ON l.rowid = "
            "newest.lecture_row JOIN transcripts t ON t.rowid = newest.transcript_row ORDER BY newest.n");
        // Column 1, created_at, is selected but not needed here, hence the indexes 0 and 2. The
        // strings are owned copies, so rows stays valid after the statement and connection are
        // gone.
        LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
            LUMORA_TRY(auto title, row.get<std::string>(0));
            LUMORA_TRY(auto content, row.get<std::string>(2));
            rows.push_back({std::move(title), std::move(content)});
            return {};
        }));
    }
    // With no rows the model is still asked, using the prompt for an empty library, unlike the
    // folder question, which answers that case itself.
    return ai::generate_with_fallback(library_prompt(rows, query), kLibrarySystemPrompt, pool);
}

}  // namespace lumora::chat
