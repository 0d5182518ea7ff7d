#include "platform/x11/x11_text_typing.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "platform/platform_error.h"

namespace tavrin::x11 {

namespace {

constexpr KeySym unicodeKeysymBase = 0x01000000;

FakeInput key(unsigned keycode, bool press) { return {FakeInput::Kind::key, keycode, press}; }

}  // namespace

// NOTE: a map kept from an earlier read while keys were bound typed the
// old layout's keys after the user chose another, and gave the keys back by
// writing the old layout over the new one's keys between them.
const Keymap* TextTyper::keymap() {
  std::vector<SpareBinding> bound;
  for (const Binding& binding : bindings_) bound.push_back({binding.keycode, binding.keysym});
  std::optional<Keymap> now = Keymap::read(bound, keymap_ ? &*keymap_ : nullptr);
  if (!now) return keymap_ ? &*keymap_ : nullptr;
  // A key the map no longer holds bound is not ours to bind or give back.
  std::erase_if(bindings_, [&](const Binding& binding) { return !now->stillBound(binding.keycode); });
  keymap_ = std::move(now);
  return &*keymap_;
}

std::optional<KeyStroke> TextTyper::boundStroke(char32_t character, std::uint64_t use) {
  for (Binding& binding : bindings_) {
    if (binding.character != character) continue;
    binding.lastUse = use;
    binding.unread = true;
    return KeyStroke{binding.keycode, false};
  }
  return std::nullopt;
}

// A spare key never bound, else the one bound longest ago whose presses the
// apps have read; none while every bound key may still be unread.
std::optional<unsigned> TextTyper::keyToBind(std::span<const SpareBinding> planned) {
  for (unsigned keycode : keymap_->spareKeys()) {
    if (std::none_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.keycode == keycode; })) {
      return keycode;
    }
  }
  const Binding* oldest = nullptr;
  for (const Binding& binding : bindings_) {
    bool isPlanned = std::any_of(planned.begin(), planned.end(),
                                 [&](const SpareBinding& p) { return p.keycode == binding.keycode; });
    if (!binding.unread && !isPlanned && (oldest == nullptr || binding.lastUse < oldest->lastUse)) oldest = &binding;
  }
  if (oldest == nullptr) return std::nullopt;
  return oldest->keycode;
}

bool TextTyper::waitForApps(std::chrono::milliseconds limit) {
  if (std::none_of(bindings_.begin(), bindings_.end(), [](const Binding& b) { return b.unread; })) return true;
  // On a timeout the flags and targets stay as they were, so the next wait covers the same apps
  // again.
  if (!waitUntilRead(unreadTargets_, limit)) return false;
  unreadTargets_.clear();
  for (Binding& binding : bindings_) binding.unread = false;
  return true;
}

void TextTyper::requireRead() {
  if (!waitForApps(readLimit)) throw PlatformError(notReadMessage);
}

void TextTyper::send(std::vector<FakeInput>& keys, std::vector<SpareBinding>& planned,
                     std::span<const FakeInput> pressed, std::span<const FakeInput> released) {
  // The map changes before the presses that need it, on the same connection.
  keymap_->change(planned);
  planned.clear();
  // With no keys collected, the held modifiers are not sent either.
  if (keys.empty()) return;
  std::vector<FakeInput> sequence(pressed.begin(), pressed.end());
  sequence.insert(sequence.end(), keys.begin(), keys.end());
  sequence.insert(sequence.end(), released.begin(), released.end());
  sendFakeInputs(sequence);
  keys.clear();
  if (std::any_of(bindings_.begin(), bindings_.end(), [](const Binding& b) { return b.unread; })) {
    InputTarget target = focusedTarget();
    if (std::find(unreadTargets_.begin(), unreadTargets_.end(), target) == unreadTargets_.end()) {
      unreadTargets_.push_back(target);
    }
  }
}

void TextTyper::type(std::u32string_view text, std::span<const FakeInput> pressed,
                     std::span<const FakeInput> released, bool shiftHeld) {
  if (!keymap_) return;
  const Keymap* map = &*keymap_;
  const std::optional<KeyStroke> shift = map->strokeFor(XK_Shift_L);
  auto keysymOf = [](char32_t character) -> KeySym {
    return character == U'\n' || character == U'\r' ? XK_Return : xkb_utf32_to_keysym(std::uint32_t(character));
  };
  auto onMap = [&](char32_t character) {
    const KeySym keysym = keysymOf(character);
    std::optional<KeyStroke> stroke = map->strokeFor(keysym);
    return stroke ? stroke : map->strokeFor(unicodeKeysymBase | character);
  };
  // When the characters to bind outnumber the keys never bound, wait for the
  // apps once, before any of them: then all of them are bound in one change.
  std::u32string toBind;
  for (char32_t character : text) {
    if (keysymOf(character) == NoSymbol || onMap(character) || toBind.find(character) != toBind.npos) continue;
    if (std::none_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.character == character; })) {
      toBind.push_back(character);
    }
  }
  if (toBind.size() > map->spareKeys().size() - bindings_.size()) requireRead();

  std::vector<FakeInput> keys;
  std::vector<SpareBinding> planned;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t character = text[i];
    if (character == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
    const KeySym keysym = keysymOf(character);
    if (keysym == NoSymbol) continue;
    std::optional<KeyStroke> stroke = onMap(character);
    if (!stroke) stroke = boundStroke(character, ++uses_);
    if (!stroke) {
      std::optional<unsigned> keycode = keyToBind(planned);
      if (!keycode) {
        send(keys, planned, pressed, released);
        requireRead();
        keycode = keyToBind(planned);
      }
      if (!keycode) throw PlatformError(noSpareKeyMessage);
      std::erase_if(bindings_, [&](const Binding& b) { return b.keycode == *keycode; });
      bindings_.push_back({*keycode, character, keysym, ++uses_, true});
      planned.push_back({*keycode, keysym});
      stroke = KeyStroke{*keycode, false};
    }
    const bool addShift = stroke->shift && !shiftHeld && shift;
    if (addShift) keys.push_back(key(shift->keycode, true));
    keys.push_back(key(stroke->keycode, true));
    keys.push_back(key(stroke->keycode, false));
    if (addShift) keys.push_back(key(shift->keycode, false));
  }
  send(keys, planned, pressed, released);
}

void TextTyper::restore(std::chrono::milliseconds limit) {
  if (bindings_.empty()) return;
  if (!waitForApps(limit)) throw PlatformError(notReadMessage);
  giveKeysBack();
}

void TextTyper::giveKeysBack() {
  if (bindings_.empty()) return;
  // NOTE: at exit the server's answers have a short deadline of their own,
  // which the wait for the apps may have used up; the keys are given back
  // on the map read last rather than left bound.
  try {
    keymap();
  } catch (const PlatformError&) {
  }
  if (bindings_.empty() || !keymap_) return;
  std::vector<SpareBinding> cleared;
  for (const Binding& binding : bindings_) cleared.push_back({binding.keycode, NoSymbol});
  keymap_->change(cleared);
  bindings_.clear();
  unreadTargets_.clear();
}

}  // namespace tavrin::x11
