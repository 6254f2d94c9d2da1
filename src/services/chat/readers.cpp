#include "services/chat/readers.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>

#include "core/white_space.hpp"
#include "json/codec.hpp"
#include "platform/text/case.hpp"

namespace lumora::chat {
namespace {

// The nearest float; beyond the float range, ±infinity (round to nearest, ties to even: the
// half-way point above the largest float already rounds up).
float narrow(double d) {
    constexpr double kLimit = 340282356779733661637539395458142568448.0;  // FLT_MAX + half its ulp
    if (d >= kLimit) return std::numeric_limits<float>::infinity();
    if (d <= -kLimit) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether [start, end), which std::from_chars read as one double, is a JSON number that the
// strict reader reads the same way: no "inf"/"nan", no leading zero, a digit after the point,
// and an integer of at most 18 digits (longer ones are the strict reader's). An exponent is
// only consumed by std::from_chars when digits follow it, as JSON requires.
bool plain_json_number(const char* start, const char* end) {
    const char* q = start;
    if (*q == '-') ++q;
    if (q == end || !is_digit(*q)) return false;
    if (*q == '0' && q + 1 != end && is_digit(q[1])) return false;
    const auto len = static_cast<std::size_t>(end - q);
    if (const void* dot = std::memchr(q, '.', len)) {
        const char* after = static_cast<const char*>(dot) + 1;
        if (after == end || !is_digit(*after)) return false;
    } else if (len > 18 && !std::memchr(q, 'e', len) && !std::memchr(q, 'E', len)) {
        return false;
    }
    return true;
}

// The common stored form read directly into `out`; false when anything is unusual (the strict
// reader then decides): a number outside the JSON grammar, an integer of more than 18 digits,
// a value beyond the double range, another value type, or a syntax error.
bool read_plain_vector(std::string_view s, std::vector<float>& out) {
    const char* p = s.data();
    const char* const end = p + s.size();
    auto skip = [&] {
        while (p != end && json_blank(*p)) ++p;
    };
    out.clear();
    skip();
    if (p == end || *p != '[') return false;
    ++p;
    skip();
    if (p != end && *p == ']') {
        ++p;
        skip();
        return p == end;
    }
    while (true) {
        double value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || !plain_json_number(p, next)) return false;
        out.push_back(narrow(value));
        p = next;
        if (p != end && *p == ',') {
            ++p;
            skip();
            continue;
        }
        skip();
        if (p == end) return false;
        if (*p == ',') {
            ++p;
            skip();
            continue;
        }
        if (*p != ']') return false;
        ++p;
        skip();
        return p == end;
    }
}

// Trim; then leading "```json" fences, leading "```" fences and trailing "```" fences, each
// as often as they repeat; trim again.
std::string_view clean_reply(std::string_view raw) {
    std::string_view s = text::trim_white_space(raw);
    while (s.starts_with("```json")) s.remove_prefix(7);
    while (s.starts_with("```")) s.remove_prefix(3);
    while (s.ends_with("```")) s.remove_suffix(3);
    return text::trim_white_space(s);
}

const json::Value* member(const json::Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Value& object, const char* key) {
    const json::Value* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> timestamp_member(const json::Value& object) {
    const json::Value* v = member(object, "timestamp_ms");
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> folder_summary_of(std::string_view content_json) {
    auto parsed = json::parse(content_json);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    for (const char* key : {"summary", "executive_summary"}) {
        const auto it = parsed->find(key);
        if (it != parsed->end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

Result<std::string, std::string> read_folder_answer(std::string_view body) {
    auto reply = json::parse(body);
    if (!reply.ok()) return Err{std::move(reply).error()};
    const json::Value* v = &*reply;
    auto step = [&](const char* key) {
        if (!v || !v->is_object()) return v = nullptr, false;
        const auto it = v->find(key);
        v = it == v->end() ? nullptr : &*it;
        return v != nullptr;
    };
    auto first = [&] {
        if (!v || !v->is_array() || v->empty()) return v = nullptr, false;
        v = &(*v)[0];
        return true;
    };
    if (step("candidates") && first() && step("content") && step("parts") && first() && step("text") &&
        v->is_string())
        return Result<std::string, std::string>(std::in_place, v->get<std::string>());
    return Result<std::string, std::string>(std::in_place, kFolderNotFound);
}

records::GroundedAnswer read_teaching_reply(std::string_view raw, std::string_view persona) {
    records::GroundedAnswer out;
    out.persona = std::string(persona);
    const std::string_view cleaned = clean_reply(raw);
    if (text::to_lower(cleaned).find("couldn't find that information") != std::string::npos) {
        out.answer = std::string(kTeachingNotFound);
        out.confidence = "low";
        return out;
    }
    auto parsed = json::parse(cleaned);
    if (!parsed.ok()) {
        out.answer = std::string(raw);
        out.confidence = "medium";
        return out;
    }
    const json::Value& reply = *parsed;
    out.answer = string_member(reply, "answer").value_or(std::string(raw));
    out.confidence = string_member(reply, "confidence").value_or("high");
    if (const json::Value* citations = member(reply, "citations"); citations && citations->is_array()) {
        for (const auto& c : *citations) {
            records::Citation citation;
            citation.refType = string_member(c, "ref_type").value_or("concept");
            citation.value = string_member(c, "value").value_or("");
            citation.excerpt = string_member(c, "excerpt").value_or("");
            citation.timestampMs = timestamp_member(c);
            out.citations.push_back(std::move(citation));
        }
    }
    return out;
}

std::optional<std::vector<float>> read_stored_vector_strict(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
    std::vector<float> out;
    out.reserve(parsed->size());
    for (const auto& v : *parsed) {
        if (!v.is_number()) return std::nullopt;
        out.push_back(narrow(v.get<double>()));
    }
    return out;
}

bool read_stored_vector_into(std::string_view text, std::vector<float>& out) {
    if (read_plain_vector(text, out)) return true;
    auto strict = read_stored_vector_strict(text);
    if (!strict) return false;
    out = std::move(*strict);
    return true;
}

std::optional<std::vector<float>> read_stored_vector(std::string_view text) {
    std::vector<float> out;
    if (!read_stored_vector_into(text, out)) return std::nullopt;
    return out;
}

float cosine_f32(std::span<const float> a, std::span<const float> b) {
    float dot = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (aa == 0 || bb == 0) return 0;
    return dot / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace lumora::chat
