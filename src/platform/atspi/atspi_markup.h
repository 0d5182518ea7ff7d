// Names given as rich text. Qt takes a tool tip that starts with an HTML tag
// for rich text and hands it to AT-SPI as it is, tags and all, where a
// button has no text of its own: what a user reads is the text without them.
#pragma once

#include <string>

namespace tavrin::atspi {

// `text` without its tags and with its character references resolved, its
// white space runs made single spaces, when it starts with an HTML tag
// (white space aside); else `text` unchanged.
std::string withoutMarkup(const std::string& text);

}  // namespace tavrin::atspi
