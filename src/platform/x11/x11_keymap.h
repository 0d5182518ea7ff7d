// The server's keyboard map, read through XKB: which key (and whether with
// Shift) types a keysym in the group in effect when it was read, which keys
// are spare (no keysyms at all), and one change that binds keysyms to spare
// keys or gives them back.
//
// A spare key is bound with its keysym alone on one level, so Shift and Caps
// Lock never turn a bound "É" into "é". The change is written as one request
// over the range from the lowest to the highest key it touches; keys in
// between are written back exactly as read (types included), so the map
// changes only where asked and clients get one notification per change.
//
// Threading: the caller serialises use of one Keymap.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace tavrin::x11 {

struct KeyStroke {
  unsigned keycode = 0;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

struct SpareBinding {
  unsigned keycode = 0;
  KeySym keysym = NoSymbol;  // NoSymbol gives the key back its empty place
};

class Keymap {
 public:
  // The map as the server holds it now; nothing without XKB. A key of
  // `bound` (bound by `before`'s change()) that still holds its keysym alone
  // is taken as a spare key bound so: it types nothing on this map, and is
  // given back as `before` read it. One that holds anything else is the
  // map's, as whoever changed the map since made it.
  static std::optional<Keymap> read(std::span<const SpareBinding> bound = {}, const Keymap* before = nullptr);

  // The key that types `keysym` with no modifier, else with Shift alone, in
  // the group in effect; the lowest such key. Keys bound by change() are not
  // looked at.
  std::optional<KeyStroke> strokeFor(KeySym keysym) const;
  const std::vector<unsigned>& spareKeys() const { return spare_; }
  // Whether `keycode` was taken by read() as a key of `bound` still bound.
  bool stillBound(unsigned keycode) const;

  // One change of the server's map. Every keycode must be one of spareKeys().
  void change(std::span<const SpareBinding> bindings);

 private:
  struct FreeDesc {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
  };

  std::unique_ptr<XkbDescRec, FreeDesc> desc_;
  std::unordered_map<KeySym, KeyStroke> strokes_;
  std::vector<unsigned> spare_;
  std::vector<XkbSymMapRec> spareAsRead_;  // each spare key's entry before any change, by its index in spare_
  std::vector<unsigned> stillBound_;
};

}  // namespace tavrin::x11
