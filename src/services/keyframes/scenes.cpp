/*
 * Turns the stored frame hashes of one lecture into key-frame flags or into a count of scene
 * changes. Both entry points load the frames through read_frames in capture order and walk them
 * against a reference hash that moves only when a scene change is found. select_key_frames then
 * ranks the changes, cuts them to the budget, writes the flags and queries the table again for its
 * answer. count_scene_changes keeps no ranking, but fills in hashes that are still NULL as it
 * goes.
 */
#include "services/keyframes/scenes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "services/keyframes/hash.hpp"

namespace lumora::keyframes {
namespace {

constexpr const char* kFramesOfLecture =
    "SELECT id, file_path, captured_at, phash FROM screenshots WHERE lecture_id = ? ORDER BY captured_at ASC";

struct Frame {
    std::optional<std::string> id;
    std::string file_path;
    std::int64_t captured_at = 0;
    // Kept apart from `hash` because a text that does not read leaves `hash` empty although the
    // column is set; count_scene_changes hashes the image only when the column is NULL.
    bool has_phash = false;              // the column is not NULL
    std::optional<std::uint64_t> hash;   // the stored text read back
};

AppResult<std::vector<Frame>> read_frames(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(kFramesOfLecture);
    st.bind(1, lecture_id);
    std::vector<Frame> frames;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        Frame f;
        LUMORA_TRY(f.id, row.opt_text(0));
        f.file_path = std::string(row.text_view(1));
        f.captured_at = row.coerced_int64(2);
        f.has_phash = !row.is_null(3);
        f.hash = stored_hash(row, 3);
        frames.push_back(std::move(f));
        return {};
    }));
    return frames;
}

}  // namespace

// One hour gives 80 and 90 minutes give 120; ten minutes give 13, raised to 30, and two hours give
// 160, cut to 150.
std::size_t key_frame_budget(std::int64_t first_ms, std::int64_t last_ms) {
    // In double from the start: the difference of two extreme stored values overflows int64.
    double budget = std::trunc((static_cast<double>(last_ms) - static_cast<double>(first_ms)) / 3'600'000.0 * 80.0);
    if (!(budget > 0.0)) budget = 0.0;
    budget = std::clamp(budget, 30.0, 150.0);
    return static_cast<std::size_t>(budget);
}

AppResult<std::vector<records::Screenshot>> select_key_frames(db::Pool& pool, const std::string& lecture_id) {
    LUMORA_TRY(auto frames, read_frames(pool, lecture_id));
    if (frames.empty()) return std::vector<records::Screenshot>{};

    struct Candidate {
        std::size_t index;  // into frames
        unsigned distance;
    };
    std::vector<Candidate> candidates;
    std::optional<std::uint64_t> reference;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& hash = frames[i].hash;
        const unsigned distance = (hash && reference) ? hamming_distance(*hash, *reference) : kNoComparison;
        if (!is_scene_change(distance)) continue;
        // The reference stays put between changes, so slow drift adds up: frames 6 and then 12
        // bits away from it make the second one a candidate.
        reference = hash;
        candidates.push_back({i, distance});
    }
    const std::size_t budget = key_frame_budget(frames.front().captured_at, frames.back().captured_at);
    // A stable sort keeps equal distances in capture order, so the cut to the budget drops the
    // later frames of a tie.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance > b.distance; });
    if (candidates.size() > budget) candidates.resize(budget);
    std::vector<bool> chosen(frames.size(), false);
    for (const auto& c : candidates) chosen[c.index] = true;

    // Without a connection the flags stay as they were and the function goes on to the final
    // query.
    if (auto pooled = pool.acquire(); pooled.ok()) {
        auto& conn = *pooled;
        // One transaction for the whole walk: one commit instead of one per frame. A failing
        // update is a statement error that SQLite undoes alone; should a failure end the
        // transaction itself, the remaining updates run on their own.
        auto tx = conn->begin();
        auto st = conn->prepare("UPDATE screenshots SET is_key_frame = ? WHERE id = ?");
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            st.reset();
            st.bind(1, chosen[i] ? 1 : 0).bind(2, frames[i].id);
            (void)st.execute();
        }
        if (tx.ok() && conn->in_transaction()) (void)tx->commit();
    }

    // The answer is read back from the table, so a frame whose update failed appears according to
    // its old flag.
    LUMORA_TRY(auto conn, pool.acquire());
    auto st = conn->prepare(
        "SELECT id, file_path, captured_at, is_key_frame, change_reason FROM screenshots "
        "WHERE lecture_id = ? AND is_key_frame = 1 ORDER BY captured_at ASC");
    st.bind(1, lecture_id);
    std::vector<records::Screenshot> out;
    LUMORA_CHECK(st.each_row([&](const db::Statement& row) -> AppResult<void> {
        records::Screenshot s;
        LUMORA_TRY(auto id, row.opt_text(0));
        s.id = id.value_or("");
        s.filePath = std::string(row.text_view(1));
        s.capturedAt = row.coerced_int64(2);
        s.isKeyFrame = true;
        LUMORA_TRY(s.changeReason, row.opt_text(4));
        out.push_back(std::move(s));
        return {};
    }));
    return out;
}

AppResult<SceneCount> count_scene_changes(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id) {
    LUMORA_TRY(auto frames, read_frames(pool, lecture_id));
    SceneCount count;
    std::optional<std::uint64_t> last;
    for (const auto& f : frames) {
        ++count.frames;
        std::uint64_t hash = 0;
        if (f.has_phash) {
            hash = f.hash.value_or(0);
        } else {
            auto computed = files.hash(f.file_path);
            // The frame has already been counted; skipping here leaves `last` untouched, so the
            // next frame is compared with the scene before it.
            if (!computed.ok()) continue;
            hash = *computed;
            // Acquired after the image is hashed and dropped at the end of the block, so this
            // connection is not held while the next image is decoded.
            if (auto conn = pool.acquire(); conn.ok()) {
                auto st = (*conn)->prepare("UPDATE screenshots SET phash = ? WHERE id = ?");
                st.bind(1, hash_text(hash)).bind(2, f.id);
                (void)st.execute();
            }
        }
        if (!last || is_scene_change(hamming_distance(hash, *last))) {
            ++count.changes;
            last = hash;
        }
    }
    return count;
}

}  // namespace lumora::keyframes
