// The shell's side of the helper on GNOME (the extension in extension/),
// reached on the session bus: the window list, activation, input and
// windows' pictures, which on Wayland only code inside the compositor can
// read or make.
//
// Threading: any thread; each call waits for its answer, at most
// `shellCallTimeout`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "imaging/pixel_area.h"

namespace tavrin::gnome {

inline constexpr int shellCallTimeoutMilliseconds = 2000;
inline constexpr const char* shellNotAnsweringMessage =
    "The GNOME Shell extension of tavrin-screen did not answer. It must be installed and enabled, and the user "
    "must have logged out and in once since.";

// Whether this process runs in a Wayland session.
bool inWaylandSession();
// Whether this process runs in a Wayland session and the extension answers
// on its session bus: asked once, at start-up.
bool shellAnswers();

// Each throws PlatformError when the extension does not answer or refuses.
std::string windowsJson();
// False when no window has the id any more.
bool activateWindow(std::uint64_t id);
bool unminimizeWindow(std::uint64_t id);
// Asks the window's app to close it, as its close button does.
bool closeWindow(std::uint64_t id);
// In the global space: the shell adds where its primary monitor lies.
void movePointer(Point point);
// Buttons as the shell numbers them: 1 left, 2 middle, 3 right.
void setButton(unsigned button, bool pressed);
// Wheel steps; positive is up, or left.
void scrollWheel(int vertical, int horizontal);
void setKey(std::uint32_t keysym, bool pressed);
// Text for the focused field, whatever the keymap holds, through the input
// method when the field takes text that way; else as keys, which type only
// what the keymap has. False when it went as keys.
bool typeText(const std::string& utf8);
// Lets go of every key and button the shell holds for us.
void releaseAll();

// How long ago the user last pressed a key, and last pressed a button or
// scrolled, on a device of the user's (not one of ours), as near as the
// shell can tell; none for never. The shell sees no event that goes to an
// app, only how long all input has been idle and which device sent the
// latest event: pointer activity while the pointer moves is taken for
// motion alone.
struct UserInputAges {
  std::optional<double> sinceKey;    // seconds
  std::optional<double> sincePress;  // seconds
};
UserInputAges userInputAges();

// Whether this shell can hand out windows' pictures; false when the
// extension does not answer.
bool captureOffered();

// A part of a window as the shell last painted it, whatever covers it.
struct WindowPainting {
  PixelRect area;  // the part painted, in the stage's coordinates
  std::int64_t width = 0;  // the picture's pixels: the area's at one pixel a point
  std::int64_t height = 0;
  std::size_t bytesPerRow = 0;  // rows of 8-bit RGB
};
// Paints what `area` (the stage's coordinates) holds of window `id`, laid
// over `grey` (0 black to 1 white) where the window is not opaque, into the
// file `fd` from its start; none when the window is gone or shows nothing
// there.
std::optional<WindowPainting> paintWindow(std::uint64_t id, const PixelRect& area, double grey, int fd);

}  // namespace tavrin::gnome
