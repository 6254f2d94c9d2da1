// The AI job worker of the running program: the lecture-intelligence job type (the run with
// force off, then the automatic Markdown export), the system clock and a 5-second tick.
//
// The worker holds the application context weakly: it must not keep the context alive, and it
// ends at the first tick after the context went (in the program that is never; the process ends
// with _exit). Its thread is stopped and joined when the process exits normally.
#include <mutex>
#include <vector>

#include "app/background.hpp"
#include "platform/known_folders.hpp"
#include "services/jobs/worker.hpp"
#include "services/pipeline/run.hpp"

namespace lumora::app {
namespace {

// Events to the context's hub while the context lives.
class ContextEvents final : public EventSink {
public:
    explicit ContextEvents(std::weak_ptr<AppContext> ctx) : ctx_(std::move(ctx)) {}
    void emit(std::string_view name, const std::string& payload_json) override {
        if (auto ctx = ctx_.lock()) ctx->events().emit(name, payload_json);
    }

private:
    std::weak_ptr<AppContext> ctx_;
};

struct ProgramWorker {
    explicit ProgramWorker(std::weak_ptr<AppContext> ctx) : events(std::move(ctx)) {}
    ContextEvents events;
    std::unique_ptr<jobs::QueueWorker> worker;  // declared last: stopped before `events` goes
};

std::mutex g_mu;
std::vector<std::unique_ptr<ProgramWorker>> g_workers;

AppError closing() { return AppError::internal("The application is closing"); }

}  // namespace

void start_queue_worker(const AppHandle& app, std::shared_ptr<db::Pool> pool) {
    const std::weak_ptr<AppContext> weak = app.shared();
    db::Pool& db = *pool;
    auto program = std::make_unique<ProgramWorker>(weak);
    jobs::JobType lecture_intelligence{
        .name = "lecture_intelligence",
        .artifact_types = {"lecture_intelligence"},
        .run = [weak, &db](const std::string& lecture_id) -> AppResult<json::Value> {
            auto ctx = weak.lock();
            if (!ctx) return Err{closing()};
            return pipeline::run_lecture_intelligence(ctx->events(), db, pipeline::frame_files(*ctx, db), lecture_id,
                                                      false);
        },
        .after_success = jobs::markdown_export_step(
            db,
            [weak, &db]() -> AppResult<storage::MediaScope> {
                auto ctx = weak.lock();
                if (!ctx) return Err{closing()};
                return storage::media_scope(*ctx, &db);
            },
            [] { return platform::documents_dir(platform::XdgEnv::from_process()); }),
    };
    program->worker = std::make_unique<jobs::QueueWorker>(
        pool,
        jobs::QueueDeps{.pool = db, .events = program->events, .job_types = {std::move(lecture_intelligence)}},
        std::chrono::seconds(5), [weak] { return !weak.expired(); });
    std::lock_guard lock(g_mu);
    g_workers.push_back(std::move(program));
}

}  // namespace lumora::app
