#include "browser/pipe_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vidrella::browser {
namespace {

// Feeds the framed messages in pieces of `step` bytes and collects what comes out.
std::vector<std::string> receivedInPieces(const std::string& bytes, std::size_t step) {
  FrameBuffer frames;
  std::vector<std::string> messages;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    frames.append(bytes.data() + at, std::min(step, bytes.size() - at));
    while (std::optional<std::string> message = frames.next()) messages.push_back(*message);
  }
  return messages;
}

TEST(PipeFramingTest, MessagesComeOutWholeHoweverTheBytesArrive) {
  const std::vector<std::string> sent = {R"({"id":1})", "", std::string(70000, 'x'), "\xe4\xb8\xad"};
  std::string bytes;
  for (const std::string& message : sent) bytes += framedMessage(message);
  EXPECT_EQ(bytes.size(), 8 + 70000 + 3 + sent.size());
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{65536}, bytes.size()}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(receivedInPieces(bytes, step), sent);
  }
}

TEST(PipeFramingTest, AMessageWithoutItsNulIsHeldBack) {
  FrameBuffer frames;
  frames.append("{\"id\"", 5);
  EXPECT_FALSE(frames.next().has_value());
  frames.append(":2}\0{", 5);
  EXPECT_EQ(frames.next(), "{\"id\":2}");
  EXPECT_FALSE(frames.next().has_value());
}

}  // namespace
}  // namespace vidrella::browser
