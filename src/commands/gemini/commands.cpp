#include "commands/gemini/commands.hpp"

#include "app/context.hpp"
#include "database/pool.hpp"
#include "services/gemini/service.hpp"

namespace lumora::commands {
namespace {

db::Pool* pool_of(const app::AppHandle& app) {
    const auto state = app->db();
    return state ? state->pool.get() : nullptr;
}

AppResult<std::string> send_tutor_action(const args::TutorActionInput& input, const app::AppHandle& app) {
    static const auto source = gemini::make_transcript_text_source();
    return gemini::run_tutor_action(pool_of(app), input, *source);
}

// Never fails: no speech (or no service) is three empty texts.
AppResult<records::AudioChunkTranscript> transcribe_live_audio_chunk(const args::TranscribeAudioChunkInput& input,
                                                                     const app::AppHandle& app) {
    return gemini::transcribe_audio_chunk(pool_of(app), input.audioBase64, input.mimeType, input.languageHint);
}

const app::Binding kGeminiCommands[] = {
    app::bind<sig::send_tutor_action, &send_tutor_action>(),
    app::bind<sig::transcribe_live_audio_chunk, &transcribe_live_audio_chunk>(),
};

}  // namespace

std::span<const app::Binding> gemini_commands() { return kGeminiCommands; }

}  // namespace lumora::commands
