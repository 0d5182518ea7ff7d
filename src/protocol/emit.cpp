#include "protocol/emit.h"

#include <cmath>

namespace tavrin {

namespace {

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

void emit(const Json& object) {
  if (auto line = compactJson(object)) writeLine(*line);
}

}  // namespace tavrin
