// The DevTools connection's reader over any stream of messages (NUL-separated, as on the pipe): every
// message is routed or dropped, and the connection closes cleanly at the end.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string_view>

#include "browser/browser_process.h"
#include "browser/cdp_connection.h"

namespace {

// Hands out the input's messages, then reports the pipe closed.
class InputPipe final : public vidrella::browser::MessagePipe {
 public:
  explicit InputPipe(std::string_view input) : rest_(input) {}
  bool write(std::string_view) override { return true; }
  std::optional<std::string> read() override {
    if (done_) return std::nullopt;
    const std::size_t end = rest_.find('\0');
    std::string message(rest_.substr(0, end));
    if (end == std::string_view::npos)
      done_ = true;
    else
      rest_.remove_prefix(end + 1);
    return message;
  }
  void shutdown() override {}

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vidrella::browser::CdpConnection;
  auto connection = std::make_shared<CdpConnection>(
      std::make_unique<InputPipe>(std::string_view(reinterpret_cast<const char*>(data), size)));
  connection->addSession("S1");
  std::promise<void> closed;
  connection->start([&closed] { closed.set_value(); });
  closed.get_future().wait();
  connection->close();
  if (!connection->closed()) std::abort();
  return 0;
}
