// A screencast frame's picture and sizes, and its way from the reading thread to a slow watcher.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "browser/screencast.h"
#include "common/base64.h"

namespace vidrella::browser {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Built byte by byte, because a string literal handed over as a C string would stop at the first
// zero, and the headers below are full of zeros.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The length is big-endian and counts its own two bytes but not the marker: a 65-byte body gives
// 67, written 0x00 0x43. Two bytes hold at most 65535, so a body may have up to 65533.
std::string segment(int marker, const std::string& body) {
  const auto length = body.size() + 2;
  return bytes({0xFF, marker, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + body;
}

// Height goes before width, each as two big-endian bytes: 640 by 360 is written 0x01 0x68, then
// 0x02 0x80. Unequal sides in the tests therefore show up a swapped reading.
std::string frameHeader(int marker, int width, int height) {
  return segment(marker, bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0}));
}

const std::string kStart = bytes({0xFF, 0xD8});
const std::string kApp0 = segment(0xE0, "JFIF" + bytes({0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
const std::string kTables = segment(0xDB, std::string(65, '\x01')) + segment(0xC4, std::string(20, '\x02'));
// The two bytes after the segment stand for picture data. They lie outside its declared length,
// and the end marker 0xFF 0xD9 follows them.
const std::string kScan = segment(0xDA, bytes({1, 1, 0, 0, 63, 0})) + "\x12\x34" + bytes({0xFF, 0xD9});

std::string jpeg(int width, int height) {
  return kStart + kApp0 + kTables + frameHeader(0xC0, width, height) + kScan;
}

TEST(JpegSize, ReadFromTheFrameHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> size;
  };
  // The cut row keeps six bytes of the header segment: marker, length, precision and the first
  // height byte, so no full size is left to read. The overlong row declares 0x4000, that is 16384
  // bytes, and supplies two.
  const std::vector<Case> cases = {
      {"baseline after tables", jpeg(640, 360), PictureSize{640, 360}},
      {"progressive", kStart + kApp0 + frameHeader(0xC2, 1280, 720) + kScan, PictureSize{1280, 720}},
      {"fill bytes before a marker", kStart + bytes({0xFF, 0xFF}) + frameHeader(0xC1, 3, 65535) + kScan,
       PictureSize{3, 65535}},
      {"huffman table's marker is no header", kStart + segment(0xC4, bytes({1, 2, 3, 4, 5, 6, 7})) + kScan,
       std::nullopt},
      {"scan before any header", kStart + kApp0 + kScan, std::nullopt},
      {"cut inside the header", jpeg(640, 360).substr(0, kStart.size() + kApp0.size() + kTables.size() + 6),
       std::nullopt},
      {"segment longer than the bytes", kStart + bytes({0xFF, 0xE1, 0x40, 0x00, 1, 2}), std::nullopt},
      {"zero width", jpeg(0, 360), std::nullopt},
      {"no marker where one belongs", kStart + "xx" + frameHeader(0xC0, 2, 2), std::nullopt},
      {"a PNG", bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jpegSize(c.bytes), c.size) << c.what;
}

json frameEvent(const std::string& picture, int sessionId, json metadata) {
  return {{"data", base64Encoded(picture)}, {"sessionId", sessionId}, {"metadata", std::move(metadata)}};
}

const json kMetadata = {
    {"deviceWidth", 1280}, {"deviceHeight", 720}, {"offsetTop", 56}, {"pageScaleFactor", 1}};

TEST(ScreencastFrame, PictureAndViewportFromTheEvent) {
  auto frame = screencastFrameOf(frameEvent(jpeg(640, 360), 7, kMetadata));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->jpeg, jpeg(640, 360));
  EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(640, 360));
  EXPECT_EQ(std::pair(frame->viewportWidth, frame->viewportHeight), std::pair(1280.0, 720.0));
  EXPECT_EQ(frame->offsetTop, 56);

  // Valid base64 isn't enough: the decoded bytes must also yield a JPEG size. The last case below
  // fails earlier, at text that isn't base64.
  EXPECT_FALSE(screencastFrameOf(frameEvent("not a picture", 7, kMetadata)));
  EXPECT_FALSE(screencastFrameOf(frameEvent(jpeg(640, 360), 7, json::object())));  // no viewport to map onto
  EXPECT_FALSE(screencastFrameOf({{"data", "!!"}, {"metadata", kMetadata}}));
}

// The browser's end of a pipe that keeps what we send and says nothing.
class SilentPipe final : public MessagePipe {
 public:
  bool write(std::string_view message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(json::parse(message));
    return true;
  }
  // Blocks until shutdown, so the connection doesn't meet the end of its input while the test is
  // still handing over frames. Since shut_ is never reset, a read that starts after shutdown
  // returns at once.
  std::optional<std::string> read() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return shut_; });
    return std::nullopt;
  }
  void shutdown() override {
    std::lock_guard lock(mutex_);
    shut_ = true;
    changed_.notify_all();
  }
  // The sessionId inside params is the number carried by the frame's event, which is how the test
  // tells the acknowledgements apart.
  std::vector<int> acknowledged() {
    std::lock_guard lock(mutex_);
    std::vector<int> numbers;
    for (const auto& m : sent_) {
      if (m["method"] == "Page.screencastFrameAck") numbers.push_back(m["params"]["sessionId"].get<int>());
    }
    return numbers;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> sent_;
  bool shut_ = false;
};

TEST(ScreencastRelay, SlowWatcherGetsTheNewestFrameAndEveryFrameIsAcknowledged) {
  auto pipe = std::make_unique<SilentPipe>();
  // Taken before the pipe is moved into the connection, which owns it from then on. The reference
  // is used only while the connection still exists.
  SilentPipe& browserEnd = *pipe;
  auto connection = std::make_shared<CdpConnection>(std::move(pipe));
  connection->start({});

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> seen;  // the width of each frame handled
  bool held = true;
  {
    // Records the width first and then blocks, standing in for a slow watcher. Waiting releases
    // the mutex, so the test can read seen and clear held meanwhile. The locals captured by
    // reference are declared before the relay and so outlive it.
    ScreencastRelay relay(connection->rootSession(), [&](const ScreencastFrame& frame) {
      std::unique_lock lock(mutex);
      seen.push_back(frame.width);
      changed.notify_all();
      changed.wait(lock, [&] { return !held; });
    });
    relay.take(frameEvent(jpeg(1, 9), 1, kMetadata));
    {
      std::unique_lock lock(mutex);
      // Frame 1 must be inside the handler before more arrive; otherwise a later one could replace
      // it while it waits, and seen wouldn't start with 1.
      ASSERT_TRUE(changed.wait_for(lock, 2min, [&] { return seen.size() == 1; }));
    }
    // The watcher is busy with the first: of the frames meanwhile only the newest waits.
    for (int n = 2; n <= 5; ++n) relay.take(frameEvent(jpeg(n, 9), n, kMetadata));
    // Without a readable picture this frame is acknowledged but never reaches the handler.
    relay.take(frameEvent("no picture", 6, kMetadata));
    relay.take(frameEvent(jpeg(7, 9), 7, kMetadata));
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    changed.notify_all();
    {
      std::unique_lock lock(mutex);
      // Waits for the second frame to be handled before ending the relay, so that the result
      // doesn't depend on whether end() comes first.
      ASSERT_TRUE(changed.wait_for(lock, 2min, [&] { return seen.size() == 2; }));
    }
    relay.end();
    relay.take(frameEvent(jpeg(8, 9), 8, kMetadata));  // after the end: acknowledged, never handled
  }
  // Frames 2 to 5 gave way to newer ones, 6 had no picture and 8 came after the end, which leaves
  // 1 and 7.
  EXPECT_EQ(seen, (std::vector<int>{1, 7}));
  auto acknowledged = browserEnd.acknowledged();
  // Sorted because the test asks that each frame is acknowledged once, not in which order.
  std::sort(acknowledged.begin(), acknowledged.end());
  EXPECT_EQ(acknowledged, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  connection->close();
}

}  // namespace
}  // namespace vidrella::browser
