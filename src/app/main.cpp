/*
 * Hands the process's arguments straight to the application's `run` function.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return lumora::app::run(argc, argv); }
