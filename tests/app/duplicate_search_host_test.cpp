// Where the duplicate check searches: Youku unless the settings file names another host.

#include <gtest/gtest.h>

#include "app/run_services.h"
#include "common/text.h"
#include "temp_dir.h"

namespace vidrella::app {
namespace {

TEST(DuplicateSearchHost, ComesFromTheSettingsFileWhenItIsUsable) {
  struct Case {
    std::string line;      // "" for no such key
    std::string expected;  // "" for Youku's own
    bool told;
  };
  for (const Case& c : {Case{"", "", false}, Case{"优酷搜索地址=http://127.0.0.1:8088", "http://127.0.0.1:8088", false},
                        Case{"优酷搜索地址=https://so.example.com/", "https://so.example.com", false},
                        Case{"优酷搜索地址=http://evil.example.com", "", true},
                        Case{"优酷搜索地址=https://a.com/search?q=", "", true}}) {
    vidrella::testing::TempDir dir;
    dir.write("data/setsoft.ini", text::toGbk("[高级]\r\n" + c.line + "\r\n"));
    std::vector<std::string> told;
    auto host = duplicateSearchHost(dir.path(), [&](std::string_view t) { told.emplace_back(t); });
    EXPECT_EQ(host.value_or(""), c.expected) << c.line;
    EXPECT_EQ(!told.empty(), c.told) << c.line;
  }
}

}  // namespace
}  // namespace vidrella::app
