#include "app/run.hpp"

namespace lumora::app {

int run(int argc, char** argv) { return 0; }

}  // namespace lumora::app
