#include "protocol/emit.h"

#include <cerrno>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace tavrin {

namespace {

std::mutex outputLock;
int outputDescriptor = STDOUT_FILENO;

bool holdsOnlyFiniteNumbers(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const Json& element : value) {
        if (!holdsOnlyFiniteNumbers(element)) return false;
      }
      return true;
    default:
      return true;
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::optional<std::string> compactJson(const Json& object) {
  if (!holdsOnlyFiniteNumbers(object)) return std::nullopt;
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void writeLine(std::string_view json) {
  std::lock_guard lock(outputLock);
  writeAll(outputDescriptor, json);
  writeAll(outputDescriptor, "\n");
}

void emit(const Json& object) {
  if (auto line = compactJson(object)) writeLine(*line);
}

void setOutputDescriptor(int fd) { outputDescriptor = fd; }

}  // namespace tavrin
