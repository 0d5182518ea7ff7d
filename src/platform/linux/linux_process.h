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

}  // namespace tavrin
