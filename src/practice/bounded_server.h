#pragma once
// An httplib server whose connections read within bounds: the head of a request (request line and
// headers) may take kMaxHeadBytes, its body what the routing allows, and a refused request ends its
// connection. httplib alone keeps reading a line until it ends, so one client sending a long enough
// line or an unwanted body can take all memory; and it keeps a connection alive after refusing a body
// it has not read, reading that body as the next request.

#include <httplib.h>

#include <cstdint>

namespace vidrella::practice {

class BoundedServer final : public httplib::Server {
 public:
  static constexpr std::uint64_t kMaxHeadBytes = 64 * 1024;

  // Called from a handler (the pre-routing one included) on the connection's thread: the body of the
  // current request may take `bytes`.
  static void allowBody(std::uint64_t bytes);
  // Called from a handler: the connection ends once the current response is written.
  static void endConnection();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace vidrella::practice
