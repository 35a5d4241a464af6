// Web addresses over any text: the parse never fails but for a missing "://", and an address printed
// with its credentials parses back to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/web_address.h"

namespace {

bool sameParts(const vidrella::WebAddress& a, const vidrella::WebAddress& b) {
  return a.scheme == b.scheme && a.user == b.user && a.password == b.password && a.host == b.host &&
         a.bracketed == b.bracketed && a.port == b.port && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment && a.hostFault == b.hostFault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto address = vidrella::WebAddress::parse(input);
  if (!address) return 0;
  (void)address->portOrDefault();
  (void)address->onThisMachine();
  (void)address->printed(vidrella::Credentials::Masked);
  if (address->user) (void)vidrella::percentDecoded(*address->user);
  if (address->hostFault != vidrella::HostFault::None) return 0;
  const auto again = vidrella::WebAddress::parse(address->printed(vidrella::Credentials::Kept));
  if (!again || !sameParts(*address, *again)) std::abort();
  return 0;
}
