/*
 * Keeps a root-window property in step with what this process holds down or has bound, and clears
 * up after owners that are gone. claimInputRecord() comes first: it takes up abandoned records
 * under a server grab, acquires a selection of its own, and only then sets the atom without which
 * write() does nothing. After that, recordHeld() and recordKeymapChange() update the shared state
 * under recordMutex and queue the property when it differs from the last one written. At exit,
 * giveBackBeforeExit() must precede settleInputRecord(), whose write and round trip leave the
 * final state on the server.
 */
#include "platform/x11/x11_input_record.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_fake_input.h"

namespace tavrin::x11 {

namespace {

// Written as 32-bit items: a version, then counted lists of the keys held,
// the buttons held and the (keycode, keysym) pairs bound.
constexpr unsigned long recordVersion = 1;

struct Record {
  std::vector<unsigned> keys;
  std::vector<unsigned> buttons;
  std::vector<SpareBinding> bindings;
};

// Key 38 held, no button, and key 200 bound to keysym 233 become {1, 1, 38, 0, 1, 200, 233}. The
// items are unsigned long because Xlib takes 32-bit property data as an array of longs, even where
// a long has 64 bits.
std::vector<unsigned long> encode(const Record& record) {
  std::vector<unsigned long> items{recordVersion, record.keys.size()};
  items.insert(items.end(), record.keys.begin(), record.keys.end());
  items.push_back(record.buttons.size());
  items.insert(items.end(), record.buttons.begin(), record.buttons.end());
  items.push_back(record.bindings.size());
  for (const SpareBinding& binding : record.bindings) {
    items.push_back(binding.keycode);
    items.push_back(binding.keysym);
  }
  return items;
}

// A record written by a helper of another version, or cut short, reads as
// listing nothing: what it holds is not ours to guess.
Record decode(const std::vector<unsigned long>& items) {
  Record record;
  std::size_t at = 0;
  auto take = [&](std::size_t count) { return at + count <= items.size(); };
  if (!take(1) || items[at++] != recordVersion) return {};
  for (std::vector<unsigned>* list : {&record.keys, &record.buttons}) {
    if (!take(1)) return {};
    const std::size_t count = items[at++];
    // Each count is checked against what is left before it is used: {1, 2, 38} announces two keys
    // but has one, so the whole record is dropped, not read in part.
    if (!take(count)) return {};
    for (std::size_t i = 0; i < count; ++i) list->push_back(unsigned(items[at++]));
  }
  if (!take(1)) return {};
  const std::size_t count = items[at++];
  // The first test keeps 2 * count from wrapping round to a small number that would pass the
  // second.
  if (count > items.size() || !take(2 * count)) return {};
  for (std::size_t i = 0; i < count; ++i, at += 2) record.bindings.push_back({unsigned(items[at]), items[at + 1]});
  return record;
}

// Guards all the variables below.
std::mutex recordMutex;
Atom ownRecord = None;  // set once claimed; nothing is written before
// Its bindings stay empty here; current() fills them in from `bound` in a copy.
Record held;
std::map<unsigned, KeySym> bound;
// The items last queued for the server, so that an unchanged state costs no request.
std::vector<unsigned long> written;  // empty: no property
bool closing = false;

Record current() {
  Record record = held;
  for (const auto& [keycode, keysym] : bound) record.bindings.push_back({keycode, keysym});
  return record;
}

void write(Display* display, const Record& record) {
  if (ownRecord == None) return;
  std::vector<unsigned long> items = encode(record);
  const bool empty = record.keys.empty() && record.buttons.empty() && record.bindings.empty();
  // An empty record would encode as {1, 0, 0, 0}; clearing it makes it equal to the initial
  // `written`, so a process that never held anything sends no delete.
  if (empty) items.clear();
  if (items == written) return;
  if (empty) {
    XDeleteProperty(display, DefaultRootWindow(display), ownRecord);
  } else {
    XChangeProperty(display, DefaultRootWindow(display), ownRecord, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
  }
  written = std::move(items);
}

// `member` is a pointer to Record::keys or Record::buttons, so one search serves both lists.
bool lists(const std::vector<Record>& records, auto member, unsigned value) {
  return std::any_of(records.begin(), records.end(), [&](const Record& record) {
    const auto& list = record.*member;
    return std::find(list.begin(), list.end(), value) != list.end();
  });
}

bool bindsKey(const std::vector<Record>& records, unsigned keycode) {
  return std::any_of(records.begin(), records.end(), [&](const Record& record) {
    return std::any_of(record.bindings.begin(), record.bindings.end(),
                       [&](const SpareBinding& binding) { return binding.keycode == keycode; });
  });
}

// Empties each key that still holds exactly the one keysym it was bound to;
// a key bound anew since, by anyone, is left as it is.
void giveBack(Display* display, const std::vector<SpareBinding>& bindings) {
  if (bindings.empty()) return;
  XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (desc == nullptr || desc->map == nullptr) {
    if (desc != nullptr) XkbFreeKeyboard(desc, 0, True);
    return;
  }
  // The bounds start crossed over and meet only when a key is really emptied; if every binding is
  // skipped, lowest stays above highest and no change is sent.
  unsigned lowest = desc->max_key_code, highest = desc->min_key_code;
  for (const SpareBinding& binding : bindings) {
    const unsigned keycode = binding.keycode;
    if (keycode < desc->min_key_code || keycode > desc->max_key_code) continue;
    if (XkbKeyNumSyms(desc, keycode) != 1 || XkbKeySymsPtr(desc, keycode)[0] != binding.keysym) continue;
    // The resize goes first, while the entry still tells its old size; group count and width are
    // set to zero after it.
    XkbResizeKeySyms(desc, int(keycode), 0);
    XkbSymMapRec& entry = desc->map->key_sym_map[keycode];
    entry.group_info = static_cast<unsigned char>(XkbSetNumGroups(entry.group_info, 0));
    entry.width = 0;
    lowest = std::min(lowest, keycode);
    highest = std::max(highest, keycode);
  }
  if (lowest <= highest) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(lowest);
    // The request covers one unbroken range: emptying keys 200 and 203 sends four entries, with
    // 201 and 202 going back as they were just read.
    changes.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
    XkbChangeMap(display, desc, &changes);
  }
  XkbFreeKeyboard(desc, 0, True);
}

// The records on the root window, each with whether its owner is gone.
struct FoundRecord {
  Atom name;
  bool ownerGone;
  Record record;
};

std::vector<FoundRecord> findRecords(xcb_connection_t* xcb, xcb_window_t root) {
  auto listed = reply(xcb_list_properties(xcb, root), xcb_list_properties_reply);
  if (!listed) return {};
  const xcb_atom_t* atoms = xcb_list_properties_atoms(listed.get());
  const int count = xcb_list_properties_atoms_length(listed.get());
  std::vector<xcb_get_atom_name_cookie_t> names;
  // All the requests go out before the first reply is awaited, here and for owners and contents
  // below, so the wait does not grow by a round trip for each property.
  for (int i = 0; i < count; ++i) names.push_back(xcb_get_atom_name(xcb, atoms[i]));
  std::vector<Atom> ours;
  for (int i = 0; i < count; ++i) {
    auto name = reply(names[std::size_t(i)], xcb_get_atom_name_reply);
    if (!name) continue;
    std::string_view text(xcb_get_atom_name_name(name.get()), std::size_t(xcb_get_atom_name_name_length(name.get())));
    if (text.starts_with(inputRecordPrefix)) ours.push_back(atoms[i]);
  }
  std::vector<xcb_get_selection_owner_cookie_t> owners;
  std::vector<xcb_get_property_cookie_t> contents;
  for (Atom name : ours) {
    owners.push_back(xcb_get_selection_owner(xcb, xcb_atom_t(name)));
    contents.push_back(xcb_get_property(xcb, 0, root, xcb_atom_t(name), XCB_ATOM_CARDINAL, 0, 1 << 16));
  }
  std::vector<FoundRecord> found;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    auto owner = reply(owners[i], xcb_get_selection_owner_reply);
    auto content = reply(contents[i], xcb_get_property_reply);
    // Without both replies it cannot be told whether the record is abandoned, so it is left alone.
    if (!owner || !content) continue;
    std::vector<unsigned long> items;
    if (content->format == 32) {
      const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(content.get()));
      // Unlike Xlib, xcb hands over packed 32-bit values and gives the length in bytes, hence the
      // division by 4 and the widening copy.
      items.assign(values, values + xcb_get_property_value_length(content.get()) / 4);
    }
    found.push_back({ours[i], owner->owner == XCB_NONE, decode(items)});
  }
  return found;
}

// What helpers that are gone left: the keys and buttons they listed that are
// still down, released through XTest (which lets go only of its own
// presses, never the user's), and the keys they bound, emptied; none that a
// live helper lists. Their records are deleted.
void takeUpGoneOwners(Display* display) {
  // Runs inside the grab of claimInputRecord(), so what is read about owners, keys and buttons
  // still holds when the releases and map changes are sent.
  xcb_connection_t* xcb = xcbConnection();
  const xcb_window_t root = DefaultRootWindow(display);
  std::vector<FoundRecord> found = findRecords(xcb, root);
  if (std::none_of(found.begin(), found.end(), [](const FoundRecord& r) { return r.ownerGone; })) return;
  // Collected in full before any gone record is looked at, since a live owner may come later in
  // the list.
  std::vector<Record> live;
  for (const FoundRecord& record : found) {
    if (!record.ownerGone) live.push_back(record.record);
  }
  auto keymap = reply(xcb_query_keymap(xcb), xcb_query_keymap_reply);
  auto pointer = reply(xcb_query_pointer(xcb, root), xcb_query_pointer_reply);
  std::vector<FakeInput> releases;
  std::vector<SpareBinding> toGiveBack;
  for (const FoundRecord& gone : found) {
    if (!gone.ownerGone) continue;
    for (unsigned keycode : gone.record.keys) {
      // The reply has one bit per keycode in 32 bytes: keycode 38 is bit 6 of byte 4. The number
      // comes from a property, so it is checked against 256 before it indexes the array. With no
      // reply the key counts as up.
      const bool down = keymap && keycode < 256 && (keymap->keys[keycode / 8] >> (keycode % 8)) & 1;
      if (down && !lists(live, &Record::keys, keycode)) releases.push_back({FakeInput::Kind::key, keycode, false});
    }
    for (unsigned button : gone.record.buttons) {
      // Button 1 is bit 8 of the core pointer mask and button 5 is bit 12; the mask has bits for
      // these five only.
      const bool down = pointer && button >= 1 && button <= 5 && (pointer->mask >> (7 + button)) & 1;
      if (down && !lists(live, &Record::buttons, button)) releases.push_back({FakeInput::Kind::button, button, false});
    }
    for (const SpareBinding& binding : gone.record.bindings) {
      if (!bindsKey(live, binding.keycode)) toGiveBack.push_back(binding);
    }
    XDeleteProperty(display, root, gone.name);
  }
  sendFakeInputs(releases);
  giveBack(display, toGiveBack);
}

}  // namespace

void claimInputRecord() {
  Display* display = connection();
  if (display == nullptr) return;
  // A helper starting at the same time must not take up the same records,
  // nor a live one bind a key between our look and our change.
  XGrabServer(display);
  try {
    roundTrip();  // NOTE: Xlib's map read below has no deadline; a server that just answered will answer it.
    takeUpGoneOwners(display);
  } catch (...) {
    // The grab must end on failure too, and be flushed, or other clients would stay shut out while
    // this connection lives.
    XUngrabServer(display);
    XFlush(display);
    throw;
  }
  XUngrabServer(display);
  // An unmapped 1x1 window that serves only to own the selection; its id also goes into the name,
  // so two connections with the same pid get different records.
  const Window owner = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                     InputOnly, CopyFromParent, 0, nullptr);
  char name[96];
  std::snprintf(name, sizeof name, "%s%d_%lx", inputRecordPrefix, int(getpid()), owner);
  const Atom record = atom(name);
  XSetSelectionOwner(display, record, owner, CurrentTime);
  // The server has the selection before ownRecord is set. Were the property written first, another
  // helper starting then could find it without an owner and take it up.
  roundTrip();
  std::lock_guard lock(recordMutex);
  ownRecord = record;
}

void recordHeld(std::span<const unsigned> keys, std::span<const unsigned> buttons) {
  Display* display = connection();
  if (display == nullptr) return;
  std::lock_guard lock(recordMutex);
  // The lists replace the earlier ones whole, so a caller passes everything still held, and empty
  // spans once nothing is.
  held.keys.assign(keys.begin(), keys.end());
  held.buttons.assign(buttons.begin(), buttons.end());
  write(display, current());
}

void recordKeymapChange(std::span<const SpareBinding> bindings) {
  Display* display = connection();
  if (display == nullptr) return;
  std::unique_lock lock(recordMutex);
  const bool binds = std::any_of(bindings.begin(), bindings.end(), [](auto& b) { return b.keysym != NoSymbol; });
  if (closing && binds) {
    // The lock is let go of first, because giveBackBeforeExit() and settleInputRecord() need it to
    // finish. The loop is there because pause() returns after each handled signal.
    lock.unlock();
    for (;;) ::pause();
  }
  for (const SpareBinding& binding : bindings) {
    if (binding.keysym != NoSymbol) bound[binding.keycode] = binding.keysym;
  }
  // Written before the erasures below: a key being given back is still listed here, as its map
  // change has not been sent yet, and drops out at the next write.
  write(display, current());
  for (const SpareBinding& binding : bindings) {
    if (binding.keysym == NoSymbol) bound.erase(binding.keycode);
  }
}

void giveBackBeforeExit() {
  Display* display = connection();
  std::lock_guard lock(recordMutex);
  // Set before the early return, so that threads binding keys are stopped even when there is
  // nothing to give back.
  closing = true;
  if (display == nullptr || displayLost() || bound.empty()) return;
  std::vector<SpareBinding> bindings;
  for (const auto& [keycode, keysym] : bound) bindings.push_back({keycode, keysym});
  roundTrip();  // NOTE: as at start-up, for Xlib's map read without a deadline.
  giveBack(display, bindings);
  // Lets the write in settleInputRecord() leave these keys out.
  bound.clear();
}

void settleInputRecord() {
  Display* display = connection();
  if (display == nullptr || displayLost()) return;
  {
    std::lock_guard lock(recordMutex);
    write(display, current());
  }
  // write() only queues its request, which would be lost if the process ended with it still in the
  // buffer. The wait is outside the lock, so other threads are not held up by the server.
  roundTrip();
}

}  // namespace tavrin::x11
