/*
 * Keeps the process-wide copy of the service table, with a flag that tells other threads when it
 * is complete.
 */
#include "platform/platform.h"

#include <atomic>

namespace tavrin {

namespace {
Platform installed;
std::atomic<bool> isInstalled{false};
}  // namespace

const Platform& platform() { return installed; }

void installPlatform(const Platform& services) {
  installed = services;
  // The flag is set after the copy, with release order, so a thread that reads true in
  // platformInstalled also sees the whole table.
  isInstalled.store(true, std::memory_order_release);
}

bool platformInstalled() { return isInstalled.load(std::memory_order_acquire); }

}  // namespace tavrin
