#include "protocol/emit.h"

#include <cerrno>
#include <cmath>
#include <mutex>
#include <sys/uio.h>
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

// Printable ASCII other than the quote and the backslash: what JSON text
// holds as it is. One pass without branches, which the compiler vectorises.
bool plainText(std::string_view text) {
  bool plain = true;
  for (unsigned char c : text) plain &= c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  return plain;
}

std::function<void()> whenReaderGone;

// The JSON bytes, then the line feed, gathered into one system call where the
// pipe takes them whole; a short write goes on from where it stopped. False
// when nobody reads the other end any more.
bool writeAll(int fd, std::string_view json) {
  char lineFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(json.data()), json.size()}, {&lineFeed, 1}};
  iovec* next = parts;
  int left = 2;
  while (left > 0) {
    ssize_t written = ::writev(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno != EPIPE;
    }
    auto done = static_cast<std::size_t>(written);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> compactJson(const Json& object, std::string_view idText) {
  if (!holdsOnlyFiniteNumbers(object)) return std::nullopt;
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (!object.is_object()) return dump(object);
  // The serializer takes text a character at a time, which for the
  // megabyte of base64 of a picture costs more than encoding the JPEG did:
  // plain strings at the top level are copied as they are. The bytes are
  // the serializer's own either way.
  std::size_t plainBytes = 0;
  for (const Json& value : object) {
    if (value.is_string()) plainBytes += value.get_ref<const std::string&>().size();
  }
  std::string line;
  line.reserve(plainBytes + 256);  // one buffer for the picture, not a copy per doubling
  line += '{';
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (line.size() > 1) line += ',';
    line += dump(member.key());
    line += ':';
    const Json& value = member.value();
    if (!idText.empty() && member.key() == "id") {
      line += idText;
    } else if (value.is_string() && plainText(value.get_ref<const std::string&>())) {
      line += '"';
      line += value.get_ref<const std::string&>();
      line += '"';
    } else {
      line += dump(value);
    }
  }
  line += '}';
  return line;
}

void writeLine(std::string_view json) {
  bool written;
  {
    std::lock_guard lock(outputLock);
    written = writeAll(outputDescriptor, json);
  }
  if (!written && whenReaderGone) whenReaderGone();
}

void emit(const Json& object) {
  if (auto line = compactJson(object)) writeLine(*line);
}

void setOutputDescriptor(int fd) { outputDescriptor = fd; }

void onOutputReaderGone(std::function<void()> action) { whenReaderGone = std::move(action); }

}  // namespace tavrin
