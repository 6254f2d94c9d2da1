// Bodies of the bridge's entry points whose subsystems have not landed yet (see pending.hpp
// and router.hpp). Delete a body here when its subsystem defines the function.
#include "services/extension/pending.hpp"

#include "database/pool.hpp"

namespace lumora::extension {
namespace {

// Key frames are marked here; hashing, OCR and the change-reason classification belong to
// the intelligence pipeline and answer "not available" until it lands (every snapshot is then
// a key frame with the hash 0, as for an image that cannot be decoded).
class PipelineFrameServices final : public FrameServices {
public:
    AppResult<std::uint64_t> average_hash_image(const std::filesystem::path&) override {
        return Err{AppError::internal("Failed to open image for hashing: image hashing is not available")};
    }
    AppResult<void> mark_key_frame(db::Pool& pool, const std::string& screenshot_id, std::uint64_t hash,
                                   const std::string& change_reason) override {
        auto conn = pool.acquire();
        if (!conn.ok()) return Err{AppError::internal(conn.error().display())};
        auto r = (*conn)
                     ->prepare("UPDATE screenshots SET is_key_frame = 1, phash = ?, change_reason = ? WHERE id = ?")
                     .bind(1, phash_text(hash))
                     .bind(2, change_reason)
                     .bind(3, screenshot_id)
                     .execute();
        if (!r.ok()) return Err{AppError::internal(r.error().display())};
        return {};
    }
    AppResult<void> run_screenshot_ocr(db::Pool&, const std::string&, const std::filesystem::path&) override {
        return Err{AppError::internal("screenshot OCR is not available")};
    }
    AppResult<void> update_change_reason(db::Pool&, const std::string&, const std::string&) override {
        return Err{AppError::internal("change-reason classification is not available")};
    }
};

}  // namespace

FrameServices& pipeline_frame_services() {
    static PipelineFrameServices services;
    return services;
}


}  // namespace lumora::extension
