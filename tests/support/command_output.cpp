/*
 * Runs a command through the shell and collects its output until the end; pclose then waits for
 * the command.
 */
#include "support/command_output.h"

#include <cstdio>
#include <memory>

namespace tavrin::testing {

std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

}  // namespace tavrin::testing
