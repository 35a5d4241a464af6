#include "common/this_machine.h"

#include <gtest/gtest.h>

namespace vidrella {
namespace {

TEST(ThisMachineTest, OnlyLoopbackAddressesAndLocalhostAreThisMachine) {
  struct Case {
    const char* host;
    bool thisMachine;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"127.255.255.255", true},
      {"127.0.0.0", true},
      {"localhost", true},
      {"LOCALHOST", true},
      {"LocalHost", true},
      {"::1", true},
      {"[::1]", true},
      // Names a resolver hands to DNS, which may answer with any address.
      {"127.0.0.1.5", false},
      {"127.0.0.1.example.com", false},
      {"localhost.", false},
      {"localhost.example.com", false},
      {"my-localhost", false},
      {"127.0.0.1.", false},
      // Numeric forms only some resolvers read as addresses.
      {"0x7f.1", false},
      {"0x7f.0.0.1", false},
      {"2130706433", false},
      {"0177.0.0.1", false},
      {"127.1", false},
      {"127.0.1", false},
      {"127.000.000.001", false},
      {"127.0.0.01", false},
      // Not loopback, or not an address at all.
      {"127.0.0.256", false},
      {"127.0.0.-1", false},
      {"127.0.0.+1", false},
      {"128.0.0.1", false},
      {"10.0.0.5", false},
      {"1127.0.0.1", false},
      {"127..0.1", false},
      {" 127.0.0.1", false},
      {"127.0.0.1 ", false},
      {"127.0.0.1:80", false},
      {"0.0.0.0", false},
      {"::ffff:127.0.0.1", false},
      {"0:0:0:0:0:0:0:1", false},
      {"[::1", false},
      {"::1]", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isThisMachine(c.host), c.thisMachine) << '"' << c.host << '"';
}

}  // namespace
}  // namespace vidrella
