/*
 * Builds the wording of decoding errors in two steps: the describe functions turn a found value
 * into a phrase, and the error functions join that phrase with what was expected. The errors are
 * returned, not thrown, and carry no position; a text reader can add one later, and text() then
 * appends it. Numbers are formatted by the same routines as JSON output, so a message shows them
 * in the same form.
 */
#include "json/error.hpp"

#include <cmath>

#include "json/number.hpp"
#include "json/writer.hpp"

namespace lumora::json {

// Lines count from 1, so a line of 0 stands for "no position" and the bare message is returned.
std::string DecodeError::text() const {
    if (!has_position()) return message_;
    return message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string describe_u64(std::uint64_t v) {
    std::string s = "integer `";
    append_u64(s, v);
    s.push_back('`');
    return s;
}

std::string describe_i64(std::int64_t v) {
    std::string s = "integer `";
    append_i64(s, v);
    s.push_back('`');
    return s;
}

std::string describe_f64(double v) {
    std::string s = "floating point `";
    // append_f64 takes finite numbers, so the other two cases are spelled out here.
    if (std::isnan(v))
        s += "NaN";
    else if (std::isinf(v))
        s += v < 0 ? "-inf" : "inf";
    else
        append_f64(s, v);
    s.push_back('`');
    return s;
}

std::string describe_string(std::string_view s) { return "string " + quote(s); }

// Containers are named by kind alone, without their contents, while scalars show their value. A
// string is quoted in full, however long.
std::string describe(const Value& v) {
    using T = Value::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded: return std::string(kUnitDescription);
        case T::boolean: return describe_bool(v.get<bool>());
        case T::number_integer: return describe_i64(v.get<std::int64_t>());
        case T::number_unsigned: return describe_u64(v.get<std::uint64_t>());
        case T::number_float: return describe_f64(v.get<double>());
        case T::string: return describe_string(v.get_ref<const std::string&>());
        case T::array:
        case T::binary: return std::string(kSeqDescription);
        case T::object: return std::string(kMapDescription);
    }
    return std::string(kUnitDescription);
}

// Used for a value of the wrong kind, as in "invalid type: null, expected u8"; invalid_value is
// for the right kind with an unacceptable value.
DecodeError invalid_type(std::string_view found, std::string_view expected) {
    return DecodeError("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

DecodeError invalid_value(std::string_view found, std::string_view expected) {
    return DecodeError("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

DecodeError invalid_length(std::size_t len, std::string_view expected) {
    return DecodeError("invalid length " + std::to_string(len) + ", expected " + std::string(expected));
}

DecodeError missing_field(std::string_view key) { return DecodeError("missing field `" + std::string(key) + "`"); }

DecodeError duplicate_field(std::string_view key) { return DecodeError("duplicate field `" + std::string(key) + "`"); }

// The wording follows the count: none gives "there are no variants", one gives "expected `a`", two
// give "expected `a` or `b`", and three give "expected one of `a`, `b`, `c`". `names` must point
// to at least `count` entries.
DecodeError unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
    std::string s = "unknown variant `" + std::string(name) + "`, ";
    if (count == 0) return DecodeError(s + "there are no variants");
    s += "expected ";
    auto tick = [&](std::string_view n) {
        s.push_back('`');
        s.append(n);
        s.push_back('`');
    };
    if (count == 1) {
        tick(names[0]);
    } else if (count == 2) {
        tick(names[0]);
        s += " or ";
        tick(names[1]);
    } else {
        s += "one of ";
        for (std::size_t i = 0; i < count; ++i) {
            if (i) s += ", ";
            tick(names[i]);
        }
    }
    return DecodeError(s);
}

std::string struct_with_elements(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace lumora::json
