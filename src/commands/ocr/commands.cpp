#include "commands/ocr/commands.hpp"

#include "services/ocr/queue.hpp"

namespace lumora::commands {
namespace {

// ocr_enqueue's signature injects the database state only, but the task runs on the
// application's blocking pool and reads below the storage roots, which the application
// context knows: its handler reads the arguments as a bound body's would, then posts the task.
void ocr_enqueue(app::Invocation& inv) {
    constexpr auto& S = sig::ocr_enqueue;
    using SigT = std::remove_cvref_t<decltype(S)>;
    app::detail::Holders<S> holders;
    if (!app::detail::read_all<S>(inv, holders, std::make_index_sequence<SigT::arity>{})) return;
    std::string lecture_id = std::get<0>(holders).get();
    std::string image_path = std::get<1>(holders).get();
    DbState& state = std::get<2>(holders).get();
    if (!state.pool) {
        inv.reply.fail(AppError::internal("The library database is not open").to_json());
        return;
    }
    // Roots the scope cannot be read for (a failing settings query) admit nothing: the image
    // then reads as unreadable.
    auto files = keyframes::frame_files(*inv.ctx, *state.pool);
    ocr::enqueue_screenshot_ocr(inv.ctx->tasks(), state.pool, files.ok() ? std::move(*files) : keyframes::FrameFiles{},
                                std::move(lecture_id), std::move(image_path));
    inv.reply.ok("null");
}

AppResult<records::OcrStatus> ocr_status(const std::string& lecture_id, DbState& state) {
    return ocr::ocr_status(*state.pool, lecture_id);
}

const app::Binding kOcrCommands[] = {
    app::Binding{sig::ocr_enqueue.name, &ocr_enqueue},
    app::bind<sig::ocr_status, &ocr_status>(),
};

}  // namespace

std::span<const app::Binding> ocr_commands() { return kOcrCommands; }

}  // namespace lumora::commands
