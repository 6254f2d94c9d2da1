// Empty bodies of the background entry points whose subsystems have not landed yet (see
// background.hpp). Delete a body here when its subsystem defines the function.
#include "app/background.hpp"

namespace lumora::app {

void start_queue_worker(const AppHandle&, std::shared_ptr<db::Pool>) {}

}  // namespace lumora::app
