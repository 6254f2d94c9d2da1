// Number formatting shared by the JSON writers and by error descriptions.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::json {

// Shortest text that reads back to the same double. Whole numbers keep ".0" (1 -> "1.0"),
// very large or small magnitudes use an exponent ("1e16", "1.5e-7"). NaN and infinities
// have no JSON form; the writers emit null for them and never call these.
void append_f64(std::string& out, double v);
// Same for a 32-bit float, using the float's own shortest form (0.1f -> "0.1").
void append_f32(std::string& out, float v);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

std::string format_f64(double v);
std::string format_f32(float v);

}  // namespace lumora::json
