/*
 * Turns a reply dropped while its sink remains into a failure.
 */
#include "app/command.hpp"

namespace lumora::app {

void Reply::drop() {
    if (sink_) send(false, AppError::internal("command ended without an answer").to_json());
}

}  // namespace lumora::app
