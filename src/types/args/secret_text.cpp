/*
 * Replaces the text between the first two backticks of a JSON decoding error, keeping its position
 * if it has one; a message without such a pair stays unchanged.
 */
#include "types/args/secret_text.hpp"

namespace lumora::args {

json::DecodeError redact_found_value(const json::DecodeError& e) {
    std::string message = e.message();
    const auto open = message.find('`');
    const auto close = open == std::string::npos ? open : message.find('`', open + 1);
    if (close != std::string::npos) message.replace(open + 1, close - open - 1, "<redacted>");
    if (!e.has_position()) return json::DecodeError(std::move(message));
    return json::DecodeError(std::move(message), e.line(), e.column());
}

}  // namespace lumora::args
