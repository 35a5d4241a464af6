// The charset a page names for itself.

#include "net/charset.h"

#include <gtest/gtest.h>

namespace vidrella::net {
namespace {

TEST(DeclaredCharset, FirstMetaTagOnOneLineWithinTheFirst1024Bytes) {
  struct Case {
    std::string body;
    std::string charset;
  };
  const std::vector<Case> cases = {
      {"<meta charset=\"utf-8\">", "utf-8"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=GB2312\">", "GB2312"},
      {"<meta content='text/html; charset=big5'>", "big5"},
      {"<meta charset=\"\">", ""},
      {"<meta\ncharset=utf-8>", ""},
      {"<html><meta charset=euc-jp><meta charset=utf-8>", "euc-jp"},
      {std::string(1010, ' ') + "<meta charset=utf-8>", ""},  // cut off after "charset="
      {std::string(990, ' ') + "<meta charset=utf-8>", "utf-8"},
      {"<p>charset=utf-8</p>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(declaredCharset(c.body), c.charset) << c.body.substr(0, 60);
}

TEST(BodyToText, UpperCaseGbkIsConvertedByName) {
  // Both routes end in the same text for GBK bytes: upper-case "GBK" is converted by name.
  const std::string gbk = "<meta charset=GBK>\xD6\xD0\xCE\xC4";
  EXPECT_EQ(bodyToText(gbk), "<meta charset=GBK>中文");
}

}  // namespace
}  // namespace vidrella::net
