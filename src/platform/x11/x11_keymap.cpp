#include "platform/x11/x11_keymap.h"

#include <algorithm>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_input_record.h"

namespace tavrin::x11 {

namespace {

// Whether the key holds `keysym` alone, as change() binds it.
bool holdsAlone(XkbDescPtr desc, unsigned keycode, KeySym keysym) {
  return XkbKeyNumSyms(desc, keycode) == 1 && XkbKeySymsPtr(desc, keycode)[0] == keysym;
}

}  // namespace

std::optional<Keymap> Keymap::read(std::span<const SpareBinding> bound, const Keymap* before) {
  Display* display = connection();
  if (display == nullptr) return std::nullopt;
  // NOTE: Xlib waits for the map without a deadline, holding the display's
  // lock; a server that just answered will answer this too.
  roundTrip();
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return std::nullopt;
  XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (desc == nullptr || desc->map == nullptr) {
    if (desc != nullptr) XkbFreeKeyboard(desc, 0, True);
    return std::nullopt;
  }
  Keymap keymap;
  keymap.desc_.reset(desc);
  // NOTE: a key types the symbol of the group in effect (a second layout the
  // user toggled to), which XkbTranslateKeyCode takes from the group bits of
  // the state it is given; each key's own wrapping of groups is applied there.
  XkbStateRec state{};
  const unsigned group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  // The keys still bound by `before`, with what it read on each.
  std::unordered_map<unsigned, XkbSymMapRec> boundNow;
  for (const SpareBinding& binding : bound) {
    if (before == nullptr || binding.keycode < desc->min_key_code || binding.keycode > desc->max_key_code) continue;
    const auto spare = std::find(before->spare_.begin(), before->spare_.end(), binding.keycode);
    if (spare == before->spare_.end() || !holdsAlone(desc, binding.keycode, binding.keysym)) continue;
    boundNow.emplace(binding.keycode, before->spareAsRead_[std::size_t(spare - before->spare_.begin())]);
  }
  // All keys without modifiers first, so an unshifted stroke wins over a shifted one.
  for (unsigned modifiers : {0u, unsigned(ShiftMask)}) {
    for (unsigned keycode = desc->min_key_code; keycode <= desc->max_key_code; ++keycode) {
      if (XkbKeyNumGroups(desc, keycode) == 0 || boundNow.contains(keycode)) continue;
      unsigned consumed = 0;
      KeySym keysym = NoSymbol;
      if (XkbTranslateKeyCode(desc, KeyCode(keycode), XkbBuildCoreState(modifiers, group), &consumed, &keysym) &&
          keysym != NoSymbol) {
        keymap.strokes_.emplace(keysym, KeyStroke{keycode, modifiers != 0});
      }
    }
  }
  for (unsigned keycode = desc->min_key_code; keycode <= desc->max_key_code; ++keycode) {
    if (auto bindingOf = boundNow.find(keycode); bindingOf != boundNow.end()) {
      keymap.spare_.push_back(keycode);
      keymap.spareAsRead_.push_back(bindingOf->second);
      keymap.stillBound_.push_back(keycode);
    } else if (XkbKeyNumSyms(desc, keycode) == 0) {
      keymap.spare_.push_back(keycode);
      keymap.spareAsRead_.push_back(desc->map->key_sym_map[keycode]);
    }
  }
  return keymap;
}

bool Keymap::stillBound(unsigned keycode) const {
  return std::find(stillBound_.begin(), stillBound_.end(), keycode) != stillBound_.end();
}

std::optional<KeyStroke> Keymap::strokeFor(KeySym keysym) const {
  auto found = strokes_.find(keysym);
  if (found == strokes_.end()) return std::nullopt;
  return found->second;
}

void Keymap::change(std::span<const SpareBinding> bindings) {
  if (bindings.empty()) return;
  XkbDescPtr desc = desc_.get();
  unsigned lowest = desc->max_key_code, highest = desc->min_key_code;
  for (const SpareBinding& binding : bindings) {
    auto spare = std::find(spare_.begin(), spare_.end(), binding.keycode);
    if (spare == spare_.end()) continue;
    const XkbSymMapRec& asRead = spareAsRead_[std::size_t(spare - spare_.begin())];
    XkbSymMapRec& entry = desc->map->key_sym_map[binding.keycode];
    if (binding.keysym == NoSymbol) {
      XkbResizeKeySyms(desc, int(binding.keycode), 0);
      std::copy(std::begin(asRead.kt_index), std::end(asRead.kt_index), std::begin(entry.kt_index));
      entry.group_info = asRead.group_info;
      entry.width = asRead.width;
    } else {
      // Room for one symbol first, while the entry still tells the old size.
      KeySym* syms = XkbResizeKeySyms(desc, int(binding.keycode), 1);
      if (syms == nullptr) continue;
      entry.kt_index[0] = XkbOneLevelIndex;
      entry.group_info = static_cast<unsigned char>(XkbSetNumGroups(asRead.group_info, 1));
      entry.width = 1;
      XkbKeySymsPtr(desc, binding.keycode)[0] = binding.keysym;
    }
    lowest = std::min(lowest, binding.keycode);
    highest = std::max(highest, binding.keycode);
  }
  if (lowest > highest) return;
  XkbMapChangesRec changes{};
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = static_cast<KeyCode>(lowest);
  changes.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
  recordKeymapChange(bindings);
  XkbChangeMap(connection(), desc, &changes);
  XFlush(connection());
}

}  // namespace tavrin::x11
