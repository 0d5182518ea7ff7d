#include "protocol/emit.h"

#include <cmath>
#include <cstdint>
#include <string>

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

// Appends the text of a plain string, a boolean, null or an integer as the
// serializer writes it, without making one (each costs an allocation and a
// locale query, several a reply); false, appending nothing, for the rest.
bool appendSimpleValue(std::string& line, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!plainText(text)) return false;
      line += '"';
      line += text;
      line += '"';
      return true;
    }
    case Json::value_t::boolean:
      line += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::null:
      line += "null";
      return true;
    case Json::value_t::number_integer:
      line += std::to_string(value.get<std::int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      line += std::to_string(value.get<std::uint64_t>());
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> compactJson(const Json& object, std::string_view idText) {
  if (!holdsOnlyFiniteNumbers(object)) return std::nullopt;
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (!object.is_object()) return dump(object);
  // The serializer takes text a character at a time, which for the
  // megabyte of base64 of a picture costs more than encoding the JPEG did:
  // plain keys and strings at the top level are copied as they are, and
  // simple values written here. The bytes are the serializer's own either
  // way.
  std::size_t plainBytes = 0;
  for (const Json& value : object) {
    if (value.is_string()) plainBytes += value.get_ref<const std::string&>().size();
  }
  std::string line;
  line.reserve(plainBytes + 256);  // one buffer for the picture, not a copy per doubling
  line += '{';
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (line.size() > 1) line += ',';
    if (plainText(member.key())) {
      line += '"';
      line += member.key();
      line += '"';
    } else {
      line += dump(member.key());
    }
    line += ':';
    const Json& value = member.value();
    if (!idText.empty() && member.key() == "id") {
      line += idText;
    } else if (!appendSimpleValue(line, value)) {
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
