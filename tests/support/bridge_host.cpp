#include "support/bridge_host.hpp"

#include "database/pool.hpp"
#include "services/extension/pending.hpp"
#include "support/files.hpp"

namespace lumora::test {

AppResult<std::uint64_t> ScriptedFrames::average_hash_image(const std::filesystem::path& image) {
    const std::string content = read_file(image);
    std::lock_guard lock(mu);
    auto it = hash_by_content.find(content);
    if (it == hash_by_content.end()) return Err{AppError::internal("Failed to open image for hashing: bad")};
    return it->second;
}

AppResult<void> ScriptedFrames::mark_key_frame(db::Pool& pool, const std::string& screenshot_id, std::uint64_t hash,
                                               const std::string& change_reason) {
    // The application's own marking, so the rows are what the program would write.
    return extension::pipeline_frame_services().mark_key_frame(pool, screenshot_id, hash, change_reason);
}

AppResult<void> ScriptedFrames::run_screenshot_ocr(db::Pool& pool, const std::string& lecture_id,
                                                   const std::filesystem::path& image) {
    {
        std::lock_guard lock(mu);
        calls.push_back("ocr " + lecture_id);
    }
    LUMORA_TRY(auto conn, pool.acquire());
    LUMORA_CHECK(conn->prepare("UPDATE screenshots SET ocr_text = ?, ocr_status = 'done' WHERE file_path = ?")
                     .bind(1, ocr_text)
                     .bind(2, image.string())
                     .execute());
    return {};
}

AppResult<void> ScriptedFrames::update_change_reason(db::Pool&, const std::string& screenshot_id,
                                                     const std::string& text) {
    std::lock_guard lock(mu);
    calls.push_back("reason " + screenshot_id + " " + text);
    return {};
}

BridgeTestHost::BridgeTestHost(std::filesystem::path default_root, std::shared_ptr<db::Pool> pool)
    : root_(std::move(default_root)), pool_(std::move(pool)) {}

BridgeTestHost::~BridgeTestHost() { tasks_.wait_idle(); }

bool BridgeTestHost::reveal_main_window() {
    std::lock_guard lock(mu_);
    if (!window_exists) return false;
    ++reveals_;
    return true;
}

bool BridgeTestHost::present_main_window() {
    std::lock_guard lock(mu_);
    if (!window_exists) return false;
    ++presents_;
    return true;
}

void BridgeTestHost::enqueue_lecture_intelligence(const std::string& lecture_id) {
    std::lock_guard lock(mu_);
    enqueued_.push_back(lecture_id);
}

std::vector<std::string> BridgeTestHost::enqueued() const {
    std::lock_guard lock(mu_);
    return enqueued_;
}

int BridgeTestHost::presents() const {
    std::lock_guard lock(mu_);
    return presents_;
}

void BridgeTestHost::navigate_route(const std::string& route) {
    std::lock_guard lock(mu_);
    routes_.push_back(route);
}

bool BridgeTestHost::broadcast_to_extensions(const std::string& text) {
    std::lock_guard lock(mu_);
    broadcasts_.push_back(text);
    return true;
}

void BridgeTestHost::Recorder::emit(std::string_view name, const std::string& payload_json) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::string(name), payload_json);
}

std::vector<std::string> BridgeTestHost::events_seen() const {
    std::lock_guard lock(recorder_.mu);
    std::vector<std::string> out;
    for (const auto& [n, p] : recorder_.seen) out.push_back(n + " " + p);
    return out;
}

std::vector<std::string> BridgeTestHost::event_names() const {
    std::lock_guard lock(recorder_.mu);
    std::vector<std::string> out;
    for (const auto& e : recorder_.seen) out.push_back(e.first);
    return out;
}

std::vector<std::string> BridgeTestHost::routes() const {
    std::lock_guard lock(mu_);
    return routes_;
}

std::vector<std::string> BridgeTestHost::broadcasts() const {
    std::lock_guard lock(mu_);
    return broadcasts_;
}

int BridgeTestHost::reveals() const {
    std::lock_guard lock(mu_);
    return reveals_;
}

extension::ReplyCallback ReplyLog::callback() {
    return [mu = mu, replies = replies](records::NativeMessage m) {
        std::lock_guard lock(*mu);
        replies->push_back(std::move(m));
    };
}

std::vector<std::string> ReplyLog::texts() const {
    std::lock_guard lock(*mu);
    std::vector<std::string> out;
    for (const auto& m : *replies) out.push_back(records::serialize_native_message(m));
    return out;
}

}  // namespace lumora::test
