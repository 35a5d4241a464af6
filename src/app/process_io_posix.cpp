/*
 * Copies argv from index 1, or gives an empty list when argc is below 2.
 */
#include "app/process_io.h"

namespace vidrella::app {

std::vector<std::string> programArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void connectStandardStreams() {}

}  // namespace vidrella::app
