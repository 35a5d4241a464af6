#pragma once
// Whether a host name or address of a URL names this machine without any lookup: a password may go to
// such a host over plain http, since it never crosses the network.

#include <string_view>

namespace vidrella {

// True for "localhost" (any case), "::1" or "[::1]", and an IPv4 address of 127.0.0.0/8 written as four
// decimal numbers without leading zeros. Anything else is not taken for this machine, however a resolver
// might read it ("127.0.0.1.5" and "localhost." are names DNS may resolve anywhere; "2130706433",
// "0x7f.1", "0177.0.0.1" and "127.1" are forms that only some resolvers read as numbers).
bool isThisMachine(std::string_view host);

}  // namespace vidrella
