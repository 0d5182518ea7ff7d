// What /proc says about one process of this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// Whether `pid` is a process that runs: it exists, is not a zombie, and is a
// process rather than one of another process's threads.
bool isLiveProcess(std::int32_t pid);

// The file the process runs, or absent when it is not ours to read or the
// process has gone.
std::optional<std::string> executablePath(std::int32_t pid);

// The file named by the first argument after the program that is no option
// (the script an interpreter runs: "tk-window.py" of "python3 -u
// tests/tk-window.py"); absent when that argument names no file, or there is
// none, or the command line is not ours to read.
std::optional<std::string> scriptPath(std::int32_t pid);

}  // namespace tavrin
