#include "platform/x11/x11_fake_input.h"

#include <X11/extensions/XTest.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_own_input_marks.h"

namespace tavrin::x11 {

void sendFakeInputs(std::span<const FakeInput> inputs) {
  Display* display = connection();
  if (display == nullptr) return;
  sendMarked(display, inputs, [&] {
    for (const FakeInput& input : inputs) {
      switch (input.kind) {
        case FakeInput::Kind::key:
          XTestFakeKeyEvent(display, input.detail, input.press, CurrentTime);
          break;
        case FakeInput::Kind::button:
          XTestFakeButtonEvent(display, input.detail, input.press, CurrentTime);
          break;
        case FakeInput::Kind::motion:
          XTestFakeMotionEvent(display, -1, input.x, input.y, CurrentTime);
          break;
      }
    }
  });
}

}  // namespace tavrin::x11
