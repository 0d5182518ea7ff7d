// What this helper holds on the X server, written where it outlives the
// process: a property of the root window, named after the helper, listing
// the keys and buttons it holds down through XTest and the spare keys it
// bound for typing. A helper that ends in any way it can catch lets go of
// all of them itself; one killed outright (SIGKILL, a lost machine) cannot,
// and the next helper on the display gives back what it left.
//
// Whether an owner is alive is asked of the server, not of the process
// table (the owner may run on another machine, its pid may be reused): each
// helper owns a selection of the same name as its property, which the
// server drops when the helper's connection ends. Only records whose
// selection has no owner are taken up, under a server grab, and only what
// no live helper lists: two helpers on one display never undo each other.
//
// Each record is written in the same batch of requests as the input or the
// map change it guards, before it when that adds to what is held and after
// it when it takes away, so the server never holds more than the record
// says. No write waits for an answer.
//
// Threading: any thread; the writes are serialised here.
#pragma once

#include <span>
#include <vector>

#include "platform/x11/x11_keymap.h"

namespace tavrin::x11 {

// The prefix of every record's name; the rest is the owner's pid and window.
inline constexpr char inputRecordPrefix[] = "_TAVRIN_SCREEN_HELD_";

// Gives back what helpers that are gone left held or bound, then claims this
// process's record. At start-up, before any input. Throws PlatformError when
// the server does not answer.
void claimInputRecord();

// The keys and buttons held from now on, written when they differ from the
// record. Queued, not flushed: the caller sends them with its input.
void recordHeld(std::span<const unsigned> keys, std::span<const unsigned> buttons);

// Notes a change of the keyboard map about to be sent: new bindings are
// written at once, keys given back are dropped from the record at its next
// write (a key listed but given back is checked before it is touched).
void recordKeymapChange(std::span<const SpareBinding> bindings);

// At exit, once nothing is sent any more: from now on a change that binds a
// key never reaches the server (the thread making it waits for the end of
// the process), and the keys still bound (by a request cut short in the
// middle of its text) are given back without waiting for the apps.
void giveBackBeforeExit();

// At exit, once everything was let go of and given back that could be: the
// record is deleted when it lists nothing, else left for the next helper.
// Returns once the server has it.
void settleInputRecord();

}  // namespace tavrin::x11
