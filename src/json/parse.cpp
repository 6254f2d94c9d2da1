/*
 * Parses one complete JSON text into a value, turning a DecodeError into its message, with
 * position, in the result.
 */
#include "json/codec.hpp"

namespace lumora::json {

Result<Value, std::string> parse(std::string_view text) {
    try {
        return Result<Value, std::string>(std::in_place, parse_text(text));
    } catch (const DecodeError& e) { return Err{e.text()}; }
}

}  // namespace lumora::json
