// Fuzzes the readers of loose input: the argument readers over any JSON
// value, and the Unicode helpers over any bytes (characters, cutting,
// case, normalisation, menu-title comparison, numbers as text).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "accessibility/element_attributes.h"
#include "accessibility/menus.h"
#include "base/helper_error.h"
#include "base/text_units.h"
#include "protocol/arguments.h"

namespace {

using tavrin::Json;

// The results are thrown away: what counts is that every reader returns, whatever kind of JSON
// value it gets.
void readAsEveryKind(const Json& value) {
  (void)tavrin::num(&value);
  (void)tavrin::int32(&value);
  (void)tavrin::count(&value);
  (void)tavrin::flag(&value);
  (void)tavrin::text(&value);
  (void)tavrin::textList(&value);
  // Only `point` may refuse its input by throwing, and only a HelperError; another exception
  // escapes and ends the run as a failure.
  try {
    (void)tavrin::point(&value, &value);
  } catch (const tavrin::HelperError&) {
  }
  if (auto number = tavrin::num(&value)) (void)tavrin::numberText(*number);
}

void readAsText(std::string_view bytes) {
  std::size_t count = tavrin::characterCount(bytes);
  // Covers cutting to nothing, to one character, midway and not at all. For empty input all but
  // `1` are zero.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, count / 2, count}) {
    std::string cut = tavrin::cutToCharacters(bytes, n);
    // A cut must be a byte-for-byte prefix of the input, even where the bytes are not valid UTF-8.
    if (cut.size() > bytes.size() || bytes.substr(0, cut.size()) != cut) std::abort();
    if (tavrin::characterCount(cut) != std::min(n, count)) std::abort();
  }
  std::u16string units = tavrin::utf16FromUtf8(bytes);
  std::size_t seen = 0;
  // The characters together must account for every UTF-16 unit.
  for (std::u16string_view character : tavrin::characters(units)) seen += character.size();
  if (seen != units.size()) std::abort();
  (void)tavrin::utf8FromUtf16(tavrin::lowercased(units));
  std::string nfc = tavrin::normalizedNfc(bytes);
  (void)tavrin::canonicallyEqual(nfc, bytes);
  (void)tavrin::normalizeMenuTitle(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readAsText(bytes);
  Json value = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) readAsEveryKind(value);
  // Input that is not JSON still reaches the string paths this way.
  readAsEveryKind(Json(std::string(bytes)));
  double number = 0;
  // Raw bytes can form NaN and infinities, which JSON text cannot express.
  if (size >= sizeof number) {
    std::memcpy(&number, data, sizeof number);
    readAsEveryKind(Json(number));
  }
  return 0;
}
