// JSON writers: compact and two-space pretty. Never throws on invalid UTF-8 (invalid
// sequences are written as U+FFFD); NaN and infinities are written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace lumora::json {

// Appends `s` as a JSON string literal (with quotes).
void append_quoted(std::string& out, std::string_view s);
// The same for text already known to be valid UTF-8 (not checked again).
void append_quoted_valid(std::string& out, std::string_view s);
std::string quote(std::string_view s);

class Writer {
public:
    explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

    void null();
    void boolean(bool b);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void f32(float v);
    void string(std::string_view s);

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

    // A generic value; object keys come out in ascending byte order.
    void value(const Value& v);
    // Pre-encoded compact JSON text of one value, inserted as it stands.
    void raw(std::string_view json_text);

    std::string& out() { return out_; }
    bool pretty() const { return pretty_; }

private:
    void before_value();
    void newline_indent(std::size_t depth);

    struct Level {
        bool is_object;
        bool has_items = false;
    };
    std::string& out_;
    bool pretty_;
    bool after_key_ = false;
    std::vector<Level> stack_;
};

// Generic value to text.
std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

}  // namespace lumora::json
