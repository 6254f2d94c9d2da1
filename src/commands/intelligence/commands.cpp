#include "commands/intelligence/commands.hpp"

#include "services/pipeline/context.hpp"

namespace lumora::commands {
namespace {

// build_lecture_context's signature injects the database state only, but the frames' files
// lie under the storage roots, which the application context knows: its handler reads the
// arguments as any bound body's would and then runs with both.
void build_lecture_context(app::Invocation& inv) {
    constexpr auto& S = sig::build_lecture_context;
    using SigT = std::remove_cvref_t<decltype(S)>;
    app::detail::Holders<S> holders;
    if (!app::detail::read_all<S>(inv, holders, std::make_index_sequence<SigT::arity>{})) return;
    const std::string lecture_id = std::get<0>(holders).get();
    DbState& state = std::get<1>(holders).get();
    if (!state.pool) {
        inv.reply.fail(AppError::internal("The library database is not open").to_json());
        return;
    }
    const auto files = pipeline::frame_files(*inv.ctx, *state.pool);
    AppResult<records::LectureContext> result = [&]() -> AppResult<records::LectureContext> {
        LUMORA_TRY(auto materials, pipeline::load_lecture_context(*state.pool, files, lecture_id));
        return pipeline::lecture_context_of(materials);
    }();
    app::detail::answer(inv.reply, std::move(result));
}

AppResult<std::string> generate_multimodal_summary(const std::string& lectureId, const std::string& prompt,
                                                   const std::string& systemInstruction, const app::AppHandle& app) {
    const auto db = app->db();
    if (!db || !db->pool) return Err{AppError::internal("The library database is not open")};
    const auto files = pipeline::frame_files(app.ctx(), *db->pool);
    return pipeline::multimodal_summary(*db->pool, files, lectureId, prompt, systemInstruction);
}

const app::Binding kIntelligenceCommands[] = {
    app::Binding{sig::build_lecture_context.name, &build_lecture_context},
    app::bind<sig::generate_multimodal_summary, &generate_multimodal_summary>(),
};

}  // namespace

std::span<const app::Binding> intelligence_commands() { return kIntelligenceCommands; }

}  // namespace lumora::commands
