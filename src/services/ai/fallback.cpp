// The preferred provider and the fixed fallback chain, for text and for images; chat with history.
#include "json/writer.hpp"
#include "services/ai/runtime.hpp"
#include "services/ai/service.hpp"

namespace lumora::ai {

namespace {

// Tried from left to right, skipping the preferred provider. With kGrok preferred the order is
// kGrok, kAnthropic, kOpenAi, kOpenRouter, kOllama, kGemini. A preferred id outside this list
// leaves all six as candidates.
constexpr std::string_view kChain[] = {kAnthropic, kOpenAi, kGrok, kOpenRouter, kOllama, kGemini};

// Unused parts default to empty views and add nothing, so one helper serves messages of one to
// five pieces.
std::string line(std::string_view a, std::string_view b = {}, std::string_view c = {}, std::string_view d = {},
                 std::string_view e = {}) {
    std::string out("[UniversalAI] ");
    for (auto part : {a, b, c, d, e}) out.append(part);
    return out;
}

// Whether a chain member is configured: Ollama needs no key; the key found is dropped (the
// request looks it up again).
bool configured(std::string_view id, db::Pool& pool) {
    return id == kOllama || resolve_provider_api_key(id, pool).ok();
}

}  // namespace

// Walks from the preferred provider through kChain and returns the first answer, so providers are
// called one after another and never in parallel. The preferred one is called without asking
// configured() first; a missing key simply comes back as its error and starts the chain.
AppResult<std::string> generate_with_fallback(std::string_view prompt, std::string_view system_prompt, db::Pool& pool) {
    const auto rt = runtime();
    const std::string preferred = get_preferred_provider(pool);
    rt->write_log(line("Active provider: ", preferred));

    auto reply = call_provider_text(preferred, prompt, system_prompt, pool);
    if (reply.ok()) {
        rt->write_log(line("Success with preferred provider: ", preferred));
        return std::move(reply).value();
    }
    rt->write_log(
        line("Preferred provider '", preferred, "' failed: ", reply.error().display(), ". Trying fallbacks..."));

    for (std::string_view id : kChain) {
        if (id == preferred) continue;
        // Passing over a member without a key leaves a log line that tells it apart from one that
        // was called and failed.
        if (!configured(id, pool)) {
            rt->write_log(line("Skipping ", id, " - no API key configured"));
            continue;
        }
        rt->write_log(line("Trying fallback provider: ", id));
        auto answer = call_provider_text(id, prompt, system_prompt, pool);
        if (answer.ok()) {
            rt->write_log(line("Fallback SUCCESS with: ", id));
            return std::move(answer).value();
        }
        rt->write_log(line("Fallback '", id, "' also failed: ", answer.error().display()));
    }
    // The caller gets one fixed text; the separate causes are found in the log lines written
    // above.
    return Err{AppError::internal(std::string(kAllProvidersFailed))};
}

// The same walk as generate_with_fallback, with the media handed unchanged to each provider. A
// skipped member writes no line here, and a failed one shows just its "Trying" line.
AppResult<std::string> generate_multimodal_with_fallback(std::string_view prompt, std::string_view system_prompt,
                                                         std::span<const MediaPart> media, db::Pool& pool) {
    const auto rt = runtime();
    const std::string preferred = get_preferred_provider(pool);
    rt->write_log(line("Multimodal active provider: ", preferred));

    auto reply = call_provider_multimodal(preferred, prompt, system_prompt, media, pool);
    if (reply.ok()) return std::move(reply).value();
    rt->write_log(
        line("Multimodal preferred '", preferred, "' failed: ", reply.error().display(), ". Trying fallbacks..."));

    for (std::string_view id : kChain) {
        if (id == preferred || !configured(id, pool)) continue;
        rt->write_log(line("Trying multimodal fallback: ", id));
        auto answer = call_provider_multimodal(id, prompt, system_prompt, media, pool);
        if (answer.ok()) {
            rt->write_log(line("Multimodal fallback SUCCESS with: ", id));
            return std::move(answer).value();
        }
    }
    return Err{AppError::internal(std::string(kAllMultimodalFailed))};
}

// Flattens the turns into one text. A history of user "Hi" and assistant "Hello" with the message
// "Bye" gives "User: Hi", "Assistant: Hello", "User: Bye" and "Assistant:", each on its own line.
std::string build_chat_prompt(std::span<const ChatMessage> history, std::string_view message) {
    std::string prompt;
    for (const auto& m : history) {
        prompt.append(m.role == "user" ? "User" : "Assistant");
        prompt.append(": ");
        prompt.append(m.content);
        prompt.push_back('\n');
    }
    // The history may already end with the new message, and this keeps it from appearing twice.
    // The empty() test must come first, because back() on an empty span is undefined.
    if (history.empty() || history.back().content != message) {
        prompt.append("User: ");
        prompt.append(message);
        prompt.push_back('\n');
    }
    // Left open, without a newline, so that the model continues with the assistant's turn.
    prompt.append("Assistant:");
    return prompt;
}

// The complete reply goes out as a single "ai_chat_chunk" event. When every provider fails, the
// error is returned before the payload is built and no event is sent.
AppResult<void> chat_with_history(db::Pool& pool, EventSink& events, std::string_view system_prompt,
                                  std::span<const ChatMessage> history, std::string_view message) {
    LUMORA_TRY(auto reply, generate_with_fallback(build_chat_prompt(history, message), system_prompt, pool));
    std::string payload;
    json::Writer w(payload);
    w.begin_object();
    w.key("chunk");
    w.string(reply);
    w.end_object();
    events.emit("ai_chat_chunk", payload);
    return {};
}

}  // namespace lumora::ai
