// The proxy addresses an operator may give an account, and what the browser is told of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/proxy_address.h"

namespace vidrella::accounts {
namespace {

TEST(ProxyAddressTest, AcceptedFormsGiveTheirPartsMaskedTextAndSwitchValue) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* masked;
    const char* switchValue;
  };
  const std::vector<Case> cases = {
      {"http://proxy.example.com:8080", "http", "proxy.example.com", 8080, "", "",
       "http://proxy.example.com:8080", "http://proxy.example.com:8080"},
      {"HTTPS://Proxy-1.example:443/", "https", "Proxy-1.example", 443, "", "", "https://Proxy-1.example:443",
       "https://Proxy-1.example:443"},
      {"socks5://127.0.0.1:1080", "socks5", "127.0.0.1", 1080, "", "", "socks5://127.0.0.1:1080",
       "socks5://127.0.0.1:1080"},
      {"SoCkS5://localhost:1", "socks5", "localhost", 1, "", "", "socks5://localhost:1",
       "socks5://localhost:1"},
      {"http://[::1]:3128", "http", "::1", 3128, "", "", "http://[::1]:3128", "http://[::1]:3128"},
      {"http://[2001:db8::7:1]:65535", "http", "2001:db8::7:1", 65535, "", "", "http://[2001:db8::7:1]:65535",
       "http://[2001:db8::7:1]:65535"},
      {"http://[::ffff:10.0.0.1]:80", "http", "::ffff:10.0.0.1", 80, "", "", "http://[::ffff:10.0.0.1]:80",
       "http://[::ffff:10.0.0.1]:80"},
      {"http://alice:s3cret@10.1.2.3:8080", "http", "10.1.2.3", 8080, "alice", "s3cret",
       "http://alice:***@10.1.2.3:8080", "http://10.1.2.3:8080"},
      // Escapes let the password hold ':' '@' '/' '%'; a raw '@' before the last one belongs to it too.
      {"https://bob%40corp:p%3Aa%40s%2Fs%25@proxy:443", "https", "proxy", 443, "bob@corp", "p:a@s/s%",
       "https://bob%40corp:***@proxy:443", "https://proxy:443"},
      {"http://carol:p@ss:w@rd@proxy:3128", "http", "proxy", 3128, "carol", "p@ss:w@rd",
       "http://carol:***@proxy:3128", "http://proxy:3128"},
      {"http://%E5%BC%A0:%20pw%20@[fe80::1]:8000", "http", "fe80::1", 8000, "\xE5\xBC\xA0", " pw ",
       "http://\xE5\xBC\xA0:***@[fe80::1]:8000", "http://[fe80::1]:8000"},
      {"  http://proxy:8080  ", "http", "proxy", 8080, "", "", "http://proxy:8080", "http://proxy:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error = "stale";
    auto address = ProxyAddress::parse(c.text, error);
    ASSERT_TRUE(address) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->hasCredentials(), std::string(c.user) != "");
    EXPECT_EQ(address->masked(), c.masked);
    EXPECT_EQ(address->serverSwitchValue(), c.switchValue);
  }
}

TEST(ProxyAddressTest, EmptyTextIsDirectWithoutAnError) {
  for (const char* text : {"", "   ", "\t\r\n"}) {
    std::string error = "stale";
    EXPECT_FALSE(ProxyAddress::parse(text, error));
    EXPECT_EQ(error, "") << '"' << text << '"';
  }
}

TEST(ProxyAddressTest, RefusedFormsGiveAMessageNamingTheAcceptedForms) {
  const std::vector<std::string> cases = {
      "proxy.example.com:8080",                // no scheme
      "ftp://proxy:21",                        // unknown scheme
      "socks4://proxy:1080",                   // unknown scheme
      "socks5h://proxy:1080",                  // unknown scheme
      "http://proxy",                          // no port
      "http://proxy:",                         // empty port
      "http://proxy:0",                        // port out of range
      "http://proxy:65536",                    // port out of range
      "http://proxy:80a",                      // port not a number
      "http://proxy:-1",                       // port not a number
      "http://:8080",                          // no host
      "http://proxy:8080/path",                // a path
      "http://proxy:8080//",                   // more than one slash
      "http://proxy:8080?x=1",                 // a query
      "http://proxy:8080#top",                 // a fragment
      "http://proxy:8080,direct://",           // a second proxy for the switch
      "http://proxy:8080;https=evil:1",        // a rule for the switch
      "http://pro xy:8080",                    // a blank
      "http://proxy:8080\n--no-sandbox",       // a control character
      std::string("http://proxy\0:80", 16),    // a NUL
      "http://pro_xy:8080",                    // not a host name
      "http://-proxy:8080",                    // label starts with '-'
      "http://proxy..example:8080",            // empty label
      "http://\xE4\xBB\xA3\xE7\x90\x86:8080",  // not ASCII
      "http://::1:8080",                       // IPv6 without brackets
      "http://[::1:8080",                      // unclosed bracket
      "http://[1::2::3]:8080",                 // two gaps
      "http://[12345::1]:8080",                // piece too long
      "http://[::1%25eth0]:8080",              // zone
      "http://[proxy]:8080",                   // not an address in brackets
      "http://256.1.1.1:8080",                 // IPv4 out of range
      "http://1.2.3:8080",                     // IPv4 with three parts
      "http://010.0.0.1:8080",                 // octal-looking IPv4
      "http://proxy.0x7f:8080",                // numeric last label
      "http://alice@proxy:8080",               // user without password
      "http://alice:@proxy:8080",              // empty password
      "http://:secret@proxy:8080",             // empty user
      "http://@proxy:8080",                    // empty credentials
      "http://alice:se%2cret%@proxy:8080",     // broken escape
      "http://alice:se%zzret@proxy:8080",      // broken escape
      "http://alice:se%0Aret@proxy:8080",      // escaped control character
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ProxyAddress::parse(text, error));
    EXPECT_NE(error.find("代理地址无效"), std::string::npos) << error;
    for (const char* form : {"http://主机:端口", "https://主机:端口", "socks5://主机:端口",
                             "http://用户名:密码@主机:端口", "留空"}) {
      EXPECT_NE(error.find(form), std::string::npos) << error;
    }
  }
}

TEST(ProxyAddressTest, Socks5WithCredentialsIsRefusedWithTheReasonAndWhatToDo) {
  for (const char* text : {"socks5://alice:secret@proxy:1080", "SOCKS5://a:b@[::1]:1080"}) {
    std::string error;
    EXPECT_FALSE(ProxyAddress::parse(text, error));
    EXPECT_NE(error.find("SOCKS5 代理不能带用户名和密码"), std::string::npos) << error;
    EXPECT_NE(error.find("无法向 SOCKS5 代理认证"), std::string::npos) << error;
    EXPECT_NE(error.find("不要密码的本机转发代理"), std::string::npos) << error;
  }
}

TEST(ProxyAddressTest, NoMessageOrMaskedTextEverShowsThePassword) {
  const std::string password = "Zq7secretPW";
  const std::vector<std::string> texts = {
      "http://alice:" + password + "@proxy:8080",
      "https://alice:" + password + "@[::1]:443/",
      "socks5://alice:" + password + "@proxy:1080",
      "http://alice:" + password + "@proxy",
      "http://alice:" + password + "@proxy:8080/x",
      "http://alice:" + password + "/x@proxy:8080",  // unescaped '/' ends the address early
      "http://alice:" + password + ":1",             // '@' forgotten: the password reads as a host
      "http://alice:" + password + "%@proxy:8080",
      "http://alice:" + password + "@pro_xy:8080",
      "http://alice:" + password + "@256.0.0.1:8080",
      "ftp://alice:" + password + "@proxy:8080",
      "alice:" + password + "@proxy:8080",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string error;
    auto address = ProxyAddress::parse(text, error);
    EXPECT_EQ(error.find(password), std::string::npos) << error;
    if (address) {
      EXPECT_EQ(address->password, password);
      EXPECT_EQ(address->masked().find(password), std::string::npos) << address->masked();
      EXPECT_EQ(address->serverSwitchValue().find(password), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vidrella::accounts
