// The helper for a Linux desktop as a module of its own, which the
// tavrin-screen program loads from beside itself once its parent has
// something to ask.
#pragma once

namespace tavrin {

inline constexpr char linuxHelperModuleName[] = "tavrin-screen-linux.so";

// The module's one entry: serves requests, as `runHelper` does, with the ready
// event already written; it returns only when the process ends.
inline constexpr char linuxHelperEntryName[] = "tavrinServeLinuxDesktop";
using LinuxHelperEntry = void (*)();

}  // namespace tavrin
