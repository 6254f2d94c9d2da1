// Where services send events for the front end: a named event with a compact JSON payload,
// to every window. The application's event hub implements it; tests record. `emit` may be
// called from any thread and never fails.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

class EventSink {
public:
    virtual void emit(std::string_view name, const std::string& payload_json) = 0;

protected:
    ~EventSink() = default;
};

}  // namespace lumora
