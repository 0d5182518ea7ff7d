// The bare pipeline a window capture cannot beat: grab an area of the screen
// through shared memory, encode it as JPEG and write it in base64, with every
// buffer kept between grabs. Says "ready" once set up; then for every line
// read on standard input, grabs once and writes the base64 text as one line,
// so that bench/x11_capture_bench.py times it from the line written to the
// line read, as it times a `capture` request, in turn with the others.
//
// Usage: x11-grab-baseline X Y WIDTH HEIGHT QUALITY   (root pixels; quality 1..100)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <glib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool writeAll(const char* text, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = write(STDOUT_FILENO, text + done, size - done);
    if (written <= 0) return false;
    done += std::size_t(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT QUALITY\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const int quality = std::atoi(argv[5]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || !XShmQueryExtension(display) || width <= 0 || height <= 0) {
    std::fprintf(stderr, "x11-grab-baseline: no display with MIT-SHM, or a bad size\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment, width, height);
  segment.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);

  tjhandle encoder = tjInitCompress();
  unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
  auto* jpeg = tjAlloc(int(capacity));
  std::string text(capacity / 3 * 4 + 8, '\0');

  int status = writeAll("ready\n", 6) ? 0 : 1;
  char line[64];
  while (status == 0 && std::fgets(line, sizeof line, stdin) != nullptr) {
    XShmGetImage(display, RootWindow(display, screen), image, x, y, AllPlanes);
    unsigned long size = capacity;
    tjCompress2(encoder, reinterpret_cast<unsigned char*>(image->data), width, image->bytes_per_line, height,
                TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
    gint state = 0, save = 0;
    gsize written = g_base64_encode_step(jpeg, size, FALSE, text.data(), &state, &save);
    written += g_base64_encode_close(FALSE, text.data() + written, &state, &save);
    text[written] = '\n';
    if (!writeAll(text.data(), written + 1)) status = 1;
  }

  XShmDetach(display, &segment);
  shmdt(segment.shmaddr);
  tjFree(jpeg);
  tjDestroy(encoder);
  XCloseDisplay(display);
  return status;
}
