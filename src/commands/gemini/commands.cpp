#include "commands/gemini/commands.hpp"

#include "app/context.hpp"
#include "database/pool.hpp"
#include "services/gemini/service.hpp"
#include "services/pipeline/context.hpp"
#include "types/args/take_arg.hpp"

namespace lumora::commands {
namespace {

db::Pool* pool_of(const app::AppHandle& app) {
    const auto state = app->db();
    return state ? state->pool.get() : nullptr;
}

// The lecture text payload of the lecture's gathered material: transcripts, scratchpad and
// the key frames' text (services/pipeline/context).
class LecturePayloadSource final : public gemini::LectureTextSource {
public:
    explicit LecturePayloadSource(const storage::StorageHost& host) : host_(host) {}
    AppResult<std::string> lecture_text(db::Pool& pool, const std::string& lecture_id) override {
        LUMORA_TRY(auto materials, pipeline::load_lecture_context(pool, pipeline::frame_files(host_, pool), lecture_id));
        return pipeline::build_lecture_text_payload(materials);
    }

private:
    const storage::StorageHost& host_;
};

// Without a database: the text of a command whose state is missing, as the other tutoring
// commands that take the pool from the handle answer; other failures as their display text.
Result<std::string, TextError> send_tutor_action(const args::TutorActionInput& input, const app::AppHandle& app) {
    db::Pool* pool = pool_of(app);
    if (!pool) return Err{TextError{args::state_not_managed("state", sig::send_tutor_action.name)}};
    LecturePayloadSource source(app.ctx());
    auto text = gemini::run_tutor_action(pool, input, source);
    if (!text.ok()) return Err{TextError{text.error().display()}};
    return std::move(text).value();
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
