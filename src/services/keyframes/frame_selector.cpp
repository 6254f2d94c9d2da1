/*
 * Decides whether a new screenshot starts a new scene, and records the answer and its reason in
 * the screenshots table. process_new_frame() hashes the image, compares it with the lecture's
 * latest key frame and either marks the row or stores the hash alone. Once the text of a key frame
 * is known, update_change_reason() replaces the first reason with the one classify_visual_event()
 * finds.
 */
#include "services/keyframes/frame_selector.hpp"

#include <cstdio>
#include <optional>

#include "platform/text/case.hpp"
#include "services/keyframes/hash.hpp"

namespace lumora::keyframes {

std::string_view classify_visual_event(std::string_view text) {
    // Lower-casing first lets "Theorem" match; "return x = 0" holds both a code and a formula mark
    // and counts as code.
    const std::string lower = text::to_lower(text);
    const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    for (std::string_view code : {"def ", "function ", "class ", "import ", "return ", "```"})
        if (has(code)) return kCodeAppeared;
    // ∫ ∑ ∂ √ as UTF-8: whole code points, so a byte search finds exactly them.
    for (std::string_view formula : {"\u222B", "\u2211", "\u2202", "\u221A", "d/dx", "= 0", "theorem", "equation"})
        if (has(formula)) return kFormulaAppeared;
    return kSlideChange;
}

AppResult<bool> mark_key_frame(db::Pool& pool, const std::string& screenshot_id, std::string_view reason,
                               std::uint64_t hash) {
    auto conn = pool.acquire();
    if (!conn.ok()) return Err{as_internal(conn.error())};
    auto st = (*conn)->prepare("UPDATE screenshots SET is_key_frame = 1, phash = ?, change_reason = ? WHERE id = ?");
    st.bind(1, hash_text(hash)).bind(2, reason).bind(3, screenshot_id);
    auto done = st.execute();
    if (!done.ok()) return Err{as_internal(done.error())};
    return true;
}

AppResult<void> update_change_reason(db::Pool& pool, const std::string& screenshot_id, std::string_view ocr_text) {
    auto conn = pool.acquire();
    if (!conn.ok()) return Err{as_internal(conn.error())};
    // A row that is no key frame, or an unknown id, matches nothing, and the call still succeeds.
    auto st = (*conn)->prepare("UPDATE screenshots SET change_reason = ? WHERE id = ? AND is_key_frame = 1");
    st.bind(1, classify_visual_event(ocr_text)).bind(2, screenshot_id);
    auto done = st.execute();
    if (!done.ok()) return Err{as_internal(done.error())};
    return {};
}

AppResult<bool> process_new_frame(db::Pool& pool, const FrameFiles& files, const std::string& lecture_id,
                                  const std::string& screenshot_id, const std::string& image_path) {
    auto hash = files.hash(image_path);
    if (!hash.ok()) {
        std::fprintf(stderr, "[FrameSelector] hash failed for %s: %s\n", image_path.c_str(),
                     hash.error().display().c_str());
        // The stored 0 is not NULL, so it serves as the reference for the next frame, whose
        // distance is then the number of bits set in its own hash.
        return mark_key_frame(pool, screenshot_id, kSlideChange, 0);
    }

    // The latest key frame's stored hash; a value that does not read counts as 0.
    std::optional<std::uint64_t> previous;
    {
        // The block gives this connection back before the next one is acquired, here or in
        // mark_key_frame().
        auto conn = pool.acquire();
        if (!conn.ok()) return Err{as_internal(conn.error())};
        auto st = (*conn)->prepare(
            "SELECT phash FROM screenshots WHERE lecture_id = ? AND is_key_frame = 1 AND phash IS NOT NULL "
            "ORDER BY captured_at DESC LIMIT 1");
        st.bind(1, lecture_id);
        auto row = st.step();
        if (!row.ok()) return Err{as_internal(row.error())};
        // No row leaves this empty, which makes the frame a key frame whatever its hash; an
        // unreadable hash becomes 0 and is still compared.
        if (*row) previous = stored_hash(st, 0).value_or(0);
    }
    if (!previous || is_scene_change(hamming_distance(*hash, *previous)))
        return mark_key_frame(pool, screenshot_id, kSlideChange, *hash);

    auto conn = pool.acquire();
    if (!conn.ok()) return Err{as_internal(conn.error())};
    // The reference stays the last key frame, not the last screenshot, so slow drift adds up:
    // frames at 4, 8 and 12 bits from it give false, false, then a key frame.
    auto st = (*conn)->prepare("UPDATE screenshots SET phash = ?, is_key_frame = 0 WHERE id = ?");
    st.bind(1, hash_text(*hash)).bind(2, screenshot_id);
    auto done = st.execute();
    if (!done.ok()) return Err{as_internal(done.error())};
    return false;
}

}  // namespace lumora::keyframes
