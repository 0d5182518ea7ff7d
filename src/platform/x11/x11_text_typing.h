// Typing characters as key presses: those on the keyboard map with their own
// key (and Shift when their level needs it), the others with spare keys bound
// to them for a while.
//
// Bindings are made in batches, one change of the map for all the characters
// of one string that lack a key, and kept while text goes on, since every
// change makes each client (the window manager above all) reload its map;
// bindings outlive the text, so the next one reuses them. A spare key is bound
// again, or given back, only once the apps that were sent its presses have
// read them (x11_app_sync.h): never on a guess, which would let a busy app
// read those presses as other characters, or as none.
//
// Threading: the caller serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/x11/x11_app_sync.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_wait.h"

namespace tavrin::x11 {

inline constexpr const char* noSpareKeyMessage = "The keyboard has no free key to type this text with.";

class TextTyper {
 public:
  // The map as the server holds it, read again at every call: someone may
  // have changed it meanwhile (another layout chosen), which also takes back
  // any spare key they bound anew; nothing without XKB.
  const Keymap* keymap();

  // How long typing waits for the apps to read its presses before a key
  // they use is bound again.
  static constexpr auto readLimit = std::chrono::milliseconds(waitLimit);

  // With the map keymap() last returned: presses and releases the key of
  // each code point in order, every batch sent as one sequence between
  // `pressed` and `released` (the modifier keys held for the event;
  // `shiftHeld` when they hold Shift). Line feeds and carriage returns (a
  // CR LF pair once) press Return. Throws PlatformError(notReadMessage) when
  // a key must be bound again and the apps have not read its earlier presses
  // within `readLimit`, PlatformError(noSpareKeyMessage) when the map has no
  // spare key at all for a character that needs one.
  void type(std::u32string_view text, std::span<const FakeInput> pressed, std::span<const FakeInput> released,
            bool shiftHeld);

  // Once the apps have read what was typed, gives every bound spare key back;
  // throws PlatformError(notReadMessage), the keys staying bound, when they
  // have not within `limit`.
  void restore(std::chrono::milliseconds limit = std::chrono::seconds(1));
  // The same without waiting for the apps.
  void giveKeysBack();

 private:
  struct Binding {
    unsigned keycode;
    char32_t character;
    KeySym keysym;
    std::uint64_t lastUse;
    bool unread;  // sent presses the apps may not have read yet
  };

  std::optional<KeyStroke> boundStroke(char32_t character, std::uint64_t use);
  std::optional<unsigned> keyToBind(std::span<const SpareBinding> planned);
  bool waitForApps(std::chrono::milliseconds limit);
  void requireRead();
  void send(std::vector<FakeInput>& keys, std::vector<SpareBinding>& planned, std::span<const FakeInput> pressed,
            std::span<const FakeInput> released);

  std::optional<Keymap> keymap_;
  std::vector<Binding> bindings_;
  std::vector<InputTarget> unreadTargets_;
  std::uint64_t uses_ = 0;
};

}  // namespace tavrin::x11
