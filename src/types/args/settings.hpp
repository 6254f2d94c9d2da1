// Argument records of the settings, storage, capture and log commands.
#pragma once

#include <string>

#include "json/codec.hpp"

namespace lumora::args {

// A front-end log line (logger_write).
struct LogInput {
    std::string level;
    std::string module;
    std::string message;
};
constexpr auto describe(json::Tag<LogInput>) {
    using T = LogInput;
    return json::record<T>("LogInput", json::field("level", &T::level), json::field("module", &T::module),
                           json::field("message", &T::message));
}

}  // namespace lumora::args
