// Taking the picture: its size, what it shows, and the time limit.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "base/helper_error.h"
#include "capture/jpeg_encoding.h"
#include "capture/window_capture.h"
#include "platform/sim/sim_screen.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Takes pictures of a simulated desktop and checks their size, pixels, errors and time limit, then
// the JPEG text made from them. A capturing test first creates a SimSession, which installs its
// desktop as the platform that captureImage works on. The threading tests also wrap the desktop's
// capture service in WatchedCapture and install it through Watching. These must be declared in the
// order session, wrapper, Watching, so that teardown lets tasks finish before the objects they use
// are destroyed.
TEST(WindowCapture, PictureSizeFitsTheLongerSideAndNeverEnlarges) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* name;
    Size points;
    // The size is in points; scale turns it into pixels, and maxEdge limits the longer side in
    // pixels.
    double scale, maxEdge;
    PixelSize expected;
  } rows[] = {
      {"1000x500 at 2x into 1600", {1000, 500}, 2, 1600, {1600, 800}},
      {"1001x333 at 2x into 800", {1001, 333}, 2, 800, {800, 266}},
      {"smaller than the limit: natural size", {300, 200}, 1, 1600, {300, 200}},
      {"1600x8 into 100: half a pixel rounds up", {1600, 8}, 1, 100, {100, 1}},
      {"1600x8 into 50: never below one pixel", {1600, 8}, 1, 50, {50, 1}},
      {"a limit of 0", {800, 600}, 1, 0, {1, 1}},
      {"a negative limit", {800, 600}, 1, -5, {1, 1}},
      {"minus infinity", {800, 600}, 1, -std::numeric_limits<double>::infinity(), {1, 1}},
      {"not a number: natural size", {800, 600}, 2, nan, {1600, 1200}},
      {"tall", {500, 1000}, 1, 100, {50, 100}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // For example, 1001x333 at 2x is 2002x666 pixels; fitted to 800, the height becomes 666 * 800
    // / 2002 = 266.1, so 266. For 1600x8 the height is 0.5 at a limit of 100 and rounds up to 1;
    // at a limit of 50 it is 0.25 and is raised to 1.
    EXPECT_EQ(pictureSize(row.points, row.scale, row.maxEdge), row.expected);
  }
}

// Display 2 starts at x 1920 and has a scale of 2, so captures there show whether offsets and
// scale are applied. Window 5 is listed but marked as not on screen for capture. Tests that need
// another scene change a copy.
const Json captureScene = Json::parse(R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
               {"id": 2, "bounds": {"x": 1920, "y": 0, "width": 1280, "height": 1024}, "scale": 2}],
  "windows": [
    {"ownerPid": 7, "number": 9, "bounds": {"x": 2100, "y": 150, "width": 100, "height": 100}},
    {"ownerPid": 42, "number": 3, "bounds": {"x": 2020, "y": 100, "width": 400, "height": 300}},
    {"ownerPid": 42, "number": 4, "bounds": {"x": 100, "y": 100, "width": 400, "height": 300}},
    {"ownerPid": 43, "number": 5, "bounds": {"x": 100, "y": 100, "width": 400, "height": 300}, "captureOnScreen": false}
  ]})");

std::tuple<int, int, int> pixelAt(const Image& image, std::int64_t column, std::int64_t row) {
  // Rows are stepped by bytesPerRow, since a row may be longer than its pixels need. Each pixel
  // takes four bytes, of which blue, green and red are returned in that order.
  const std::uint8_t* p = image.pixels.get() + row * image.bytesPerRow + column * 4;
  return {p[0], p[1], p[2]};
}

TEST(WindowCapture, ShowsOnlyTheAppsWindowsRelativeToTheirDisplay) {
  SimSession session(captureScene);
  CapturedPicture picture = captureImage(42, {2020, 100, 400, 300}, 1600);
  // The source is relative to its display: 2020 - 1920 = 100. At scale 2 the 400x300 points become
  // 800x600 pixels, which is within the limit of 1600.
  EXPECT_EQ(session.desktop.story().text(), "capture display 2 source 100,100 400x300 into 800x600 of 1 windows\n");
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 600);
  EXPECT_EQ(picture.image.width, 800);
  sim::Bgr own = sim::windowColor(3);
  // The other app's window lies over the middle of ours; it is not in the picture.
  EXPECT_EQ(pixelAt(picture.image, 400, 300), std::tuple(own.blue, own.green, own.red));
  EXPECT_EQ(pixelAt(picture.image, 0, 0), std::tuple(own.blue, own.green, own.red));
}

TEST(WindowCapture, FillsWhatNoWindowCoversWithGrey) {
  SimSession session(captureScene);
  CapturedPicture picture = captureImage(42, {50, 50, 200, 100}, 1600);
  // The rectangle starts 50 points left of and above window 4 on a display at scale 1, so the
  // window begins at pixel (50, 50). Pixel (10, 10) lies outside it and (60, 60) inside.
  EXPECT_EQ(pixelAt(picture.image, 10, 10), std::tuple(128, 128, 128));
  sim::Bgr own = sim::windowColor(4);
  EXPECT_EQ(pixelAt(picture.image, 60, 60), std::tuple(own.blue, own.green, own.red));
}

TEST(WindowCapture, FailuresOfTheServiceAndOfTheSceneReachTheCaller) {
  struct {
    const char* name;
    Json extra;
    std::int32_t pid;
    Rect rect;
    const char* error;
  } rows[] = {
      {"listed by the window list but off screen for capture", Json::object(), 43, {100, 100, 400, 300},
       "The app's window isn't on screen."},
      {"no window in the rectangle", Json::object(), 42, {1000, 600, 100, 100}, "The app's window isn't on screen."},
      {"no display", {{"displays", Json::array()}}, 42, {100, 100, 400, 300}, "No display found."},
      {"the content cannot be had", {{"contentError", "The user declined."}}, 42, {100, 100, 400, 300},
       "The user declined."},
      {"the picture cannot be taken", {{"captureError", "Stream failed."}}, 42, {100, 100, 400, 300}, "Stream failed."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json scene = captureScene;
    // Replaces whole top-level keys: an empty "displays" removes both displays, while the error
    // keys are added beside the existing ones.
    scene.update(row.extra);
    SimSession session(scene);
    try {
      captureImage(row.pid, row.rect, 1600);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      // Catching std::exception makes the row depend on the message alone, not on the type that
      // carries it.
      EXPECT_STREQ(error.what(), row.error);
    }
  }
}

TEST(WindowCapture, ALatePictureTimesOutAndNeverReachesTheNextCapture) {
  Json scene = captureScene;
  scene["capturesArriveLate"] = true;
  SimSession session(scene);
  WallTime start = platform().clock->now();
  try {
    captureImage(42, {100, 100, 400, 300}, 1600);
    ADD_FAILURE() << "no time-out";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.description(), "Capturing the app took too long.");
  }
  // The time is read from the platform's clock, which the simulated desktop supplies, so the limit
  // can be compared almost exactly.
  EXPECT_DOUBLE_EQ(platform().clock->now() - start, 8.0);

  // The task runs on after the time-out and holds its picture back.
  ASSERT_TRUE(waitForCaptureTasks(10));
  // Changed only after the task has ended, and before the next capture, which would otherwise be
  // late as well.
  session.desktop.scene().capturesArriveLate = false;
  // Hands over the picture whose caller has already given up. Exactly one must be waiting, or the
  // check below would prove nothing.
  EXPECT_EQ(session.desktop.deliverLateCaptures(), 1u);
  CapturedPicture next = captureImage(42, {100, 100, 200, 100}, 1600);
  EXPECT_EQ(next.width, 200) << "the late picture of 400 by 300 was taken for this one";
  EXPECT_EQ(next.image.width, 200);
}

// The simulated desktop's capture service with the thread of each task
// noted; the next task can be held inside it until the test lets it go.
class WatchedCapture final : public ScreenCapture {
 public:
  explicit WatchedCapture(ScreenCapture& inner) : inner_(inner) {}

  bool preflightAccess() override { return inner_.preflightAccess(); }
  bool requestAccess() override { return inner_.requestAccess(); }
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(Outcome<ShareableContent>)> completion) override {
    {
      std::unique_lock lock(mutex_);
      // Noted before any waiting, so a test can see from threads() that a task has arrived even
      // while it is held.
      threads_.push_back(gettid());
      if (holdNext_) {
        // Cleared at once so that only this task is held; later ones pass through while held_ is
        // still set.
        holdNext_ = false;
        // Waiting gives up the mutex, which lets threads() and release() run meanwhile. The
        // predicate guards against spurious wake-ups and against a release that came first.
        released_.wait(lock, [&] { return !held_; });
      }
    }
    // Called outside the lock, so that a slow service or a completion run from inside it cannot
    // block the test's calls to this object.
    inner_.getShareableContent(excludeDesktopWindows, onScreenWindowsOnly, std::move(completion));
  }
  float pointPixelScale(const ContentFilter& filter) override { return inner_.pointPixelScale(filter); }
  void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                    std::function<void(Outcome<Image>)> completion) override {
    // The thread is not noted here, so that threads() grows only with content requests.
    inner_.captureImage(filter, configuration, std::move(completion));
  }

  void holdNext() {
    std::lock_guard lock(mutex_);
    // Both flags are needed: holdNext_ picks the task to stop, and held_ keeps it waiting. Without
    // held_ the wait would end at once.
    holdNext_ = held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      // Changed under the mutex so that a task about to wait cannot miss it. Calling release()
      // with nothing held does no harm, and Watching relies on that.
      held_ = false;
    }
    released_.notify_all();
  }
  // Kernel thread ids: unlike std::thread ids, not handed on to the next
  // thread as soon as one ends.
  std::vector<pid_t> threads() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while the worker adds more entries.
    return threads_;
  }

 private:
  // Not owned: the wrapped service must outlive this object and any task still inside it.
  ScreenCapture& inner_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holdNext_ = false;
  bool held_ = false;
  std::vector<pid_t> threads_;
};

// Installs `watched` as the capture service for the scope's lifetime.
struct Watching {
  Watching(SimSession& session, WatchedCapture& watched) : session(session), watched(watched) {
    // The session's constructor has already installed its own services, so this must come later.
    // Everything except the capture service stays the desktop's.
    Platform services = session.desktop.services();
    services.screenCapture = &watched;
    installPlatform(services);
  }
  ~Watching() {
    // The order matters. A held task could not finish before the release, and the wait lets tasks
    // leave the wrapper before it is destroyed. Only then does the desktop's own service come
    // back.
    watched.release();
    waitForCaptureTasks(10);
    installPlatform(session.desktop.services());
  }
  SimSession& session;
  WatchedCapture& watched;
};

TEST(WindowCapture, CapturesOneAfterTheOtherShareOneWorkerThread) {
  SimSession session(captureScene);
  WatchedCapture watched(*session.desktop.services().screenCapture);
  Watching watching(session, watched);
  for (int i = 0; i < 3; ++i) captureImage(42, {100, 100, 400, 300}, 1600);
  const std::vector<pid_t> threads = watched.threads();
  // Stops the test before the indexing below if a capture asked for content more or less than
  // once.
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], gettid());
  EXPECT_EQ(threads[1], threads[0]) << "a thread of its own for each capture";
  EXPECT_EQ(threads[2], threads[0]);
}

TEST(WindowCapture, ATaskStuckAfterItsTimeOutHoldsUpNoLaterCapture) {
  SimSession session(captureScene);
  WatchedCapture watched(*session.desktop.services().screenCapture);
  Watching watching(session, watched);
  watched.holdNext();
  // captureImage blocks its caller until the time-out, so it runs on a second thread while the
  // test steers the clock.
  std::thread request([] {
    try {
      captureImage(42, {100, 100, 400, 300}, 1600);
      ADD_FAILURE() << "no time-out";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "Capturing the app took too long.");
    }
  });
  // Timed out only once its task is inside the service.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watched.threads().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  session.desktop.clock().holdSignalsBack(true);
  request.join();
  // Undone only after the request has ended, and before the next captures, which must not time
  // out.
  session.desktop.clock().holdSignalsBack(false);

  // The first task is still inside the service; the next capture is taken
  // all the same, and the first one's picture, once let go, reaches no one.
  CapturedPicture next = captureImage(42, {100, 100, 200, 100}, 1600);
  EXPECT_EQ(next.width, 200);
  watched.release();
  // Lets the first task finish before the last capture, so its picture has had the chance to turn
  // up there. The widths 400, 200 and 300 differ, so any mix-up shows.
  ASSERT_TRUE(waitForCaptureTasks(10));
  CapturedPicture last = captureImage(42, {100, 100, 300, 150}, 1600);
  EXPECT_EQ(last.width, 300);
  EXPECT_EQ(last.image.width, 300);
}

// Decodes the base64 JPEG and reads its size from the header.
std::pair<int, int> decodedSize(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  int failed = tjDecompressHeader3(decoder, bytes, length, &width, &height, &subsampling, &colorspace);
  tjDestroy(decoder);
  // Memory from g_base64_decode belongs to the caller and is released with g_free. Nothing
  // returned points into it.
  g_free(bytes);
  // The header call returns 0 on success. The pair of -1 matches no real size, so a broken JPEG
  // fails the comparison.
  return failed ? std::pair{-1, -1} : std::pair{width, height};
}

TEST(JpegEncoding, WritesBase64OfAJpegOnOneLine) {
  SimSession session(captureScene);
  // At scale 1 and under the limit, points equal pixels. 333x77 is no multiple of JPEG's 8x8
  // blocks, so the header must give the true size, not a padded one.
  for (auto [width, height] : {std::pair{1, 1}, std::pair{800, 600}, std::pair{333, 77}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    CapturedPicture picture = captureImage(42, {100, 100, static_cast<double>(width), static_cast<double>(height)}, 1600);
    std::string text = jpegBase64(picture.image, 0.72);
    // "/9j/" is the base64 form of FF D8 FF, the bytes a JPEG starts with. With position 0, rfind
    // tests the prefix only.
    EXPECT_EQ(text.rfind("/9j/", 0), 0u);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decodedSize(text), std::pair(width, height));
  }
}

TEST(JpegEncoding, QualityIsClampedToTheEncodersScale) {
  SimSession session(captureScene);
  CapturedPicture picture = captureImage(42, {50, 50, 600, 400}, 1600);
  std::size_t smallest = jpegBase64(picture.image, 0).size();
  EXPECT_EQ(jpegBase64(picture.image, -3).size(), smallest);
  // NaN compares false with everything, so an ordinary clamp could let it through; it must count
  // as the lowest quality.
  EXPECT_EQ(jpegBase64(picture.image, std::nan("")).size(), smallest);
  std::size_t best = jpegBase64(picture.image, 1).size();
  EXPECT_EQ(jpegBase64(picture.image, 7).size(), best);
  // Shows that quality does change the size; without this, the equalities above could hold for an
  // encoder that ignores it.
  EXPECT_LT(smallest, best);
}

TEST(JpegEncoding, APictureWithoutPixelsCannotBeEncoded) {
  try {
    jpegBase64(Image{}, 0.72);
    ADD_FAILURE() << "no error";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.description(), "The picture could not be encoded.");
  }
}

}  // namespace
}  // namespace tavrin
