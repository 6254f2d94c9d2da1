/*
 * Serves three key-frame commands from the injected database state. The selection needs the pool
 * alone, while the scene count and the OCR run first resolve the frame files and then hand them,
 * with the lecture id, to their service.
 */
#include "commands/keyframes/commands.hpp"

#include "database/pool.hpp"
#include "services/keyframes/frame_files.hpp"
#include "services/keyframes/scenes.hpp"
#include "services/ocr/ocr.hpp"

namespace lumora::commands {
namespace {

AppResult<std::vector<records::Screenshot>> extract_keyframes(const std::string& lecture_id, DbState& state) {
    return keyframes::select_key_frames(*state.pool, lecture_id);
}

AppResult<records::SceneAnalysis> analyze_video_scenes(const std::string& lecture_id, DbState& state) {
    LUMORA_TRY(auto files, keyframes::frame_files(*state.pool));
    // A failed file look-up has already returned, so the count starts only with usable files.
    LUMORA_TRY(auto count, keyframes::count_scene_changes(*state.pool, files, lecture_id));
    // Carries over the number of frames first, then the number of changes among them.
    return records::SceneAnalysis{count.frames, count.changes};
}

AppResult<std::vector<records::OcrFrameResult>> run_ocr_on_keyframes(const std::string& lecture_id, DbState& state) {
    LUMORA_TRY(auto files, keyframes::frame_files(*state.pool));
    return ocr::ocr_key_frames(*state.pool, files, lecture_id);
}

const app::Binding kKeyframesCommands[] = {
    app::bind<sig::extract_keyframes, &extract_keyframes>(),
    app::bind<sig::analyze_video_scenes, &analyze_video_scenes>(),
    app::bind<sig::run_ocr_on_keyframes, &run_ocr_on_keyframes>(),
};

}  // namespace

std::span<const app::Binding> keyframes_commands() { return kKeyframesCommands; }

}  // namespace lumora::commands
