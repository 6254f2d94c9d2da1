// The AI response cache (`ai_cache`) and its request hash.
#include <openssl/evp.h>

#include <memory>

#include "core/hex.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"
#include "services/gemini/detail.hpp"
#include "services/gemini/service.hpp"

namespace lumora::gemini {

// Feeds the texts in the given order into one SHA-256 digest, so the same texts in another order
// generally give another key. The result is 64 hex characters for 32 bytes.
std::string request_hash(std::span<const std::string_view> texts) {
    // The deleter frees the context on the throw below as well as on return.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    for (const auto text : texts) EVP_DigestUpdate(ctx.get(), text.data(), text.size());
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    return hex::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

namespace detail {

AppResult<std::optional<std::string>> first_text(db::Pool& pool, const char* sql, const std::string& param) {
    // Run at once: the lambda gathers the early returns of LUMORA_TRY, so every failure passes
    // through the single conversion to Internal below. The connection is also given back when it
    // ends.
    auto found = [&]() -> AppResult<std::optional<std::string>> {
        LUMORA_TRY(auto conn, pool.acquire());
        auto st = conn->prepare(sql);
        st.bind(1, param);
        LUMORA_TRY(bool row, st.step());
        if (!row) return std::optional<std::string>();
        LUMORA_TRY(auto text, st.get<std::string>(0));
        return std::optional<std::string>(std::move(text));
    }();
    if (!found.ok()) return Err{AppError::internal(found.error().message())};
    return std::move(found).value();
}

AppResult<std::optional<std::string>> cached_response(db::Pool& pool, const std::string& hash) {
    return first_text(pool, "SELECT response_json FROM ai_cache WHERE request_hash = ? LIMIT 1", hash);
}

// Storing is best effort: without a connection it returns quietly, since a caller can use its
// answer without the cache. When the insert fails because the hash is already there, the older
// text stays.
void store_response(db::Pool& pool, const std::string& hash, const std::string& text) {
    auto conn = pool.acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->prepare("INSERT INTO ai_cache (id, request_hash, response_json, created_at) VALUES (?, ?, ?, ?)");
    st.bind(1, ids::new_uuid_v4());
    st.bind(2, hash);
    st.bind(3, text);
    st.bind(4, timeutil::rfc3339_utc_now());
    (void)st.execute();
}

}  // namespace detail

}  // namespace lumora::gemini
