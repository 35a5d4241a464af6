/*
 * Checks the helpers that convert, measure, cut, escape and search UTF-8 text. The conversions are
 * tried in both directions and with broken bytes, which are replaced so that the text around them
 * survives. Counting and cutting go by characters, with a CR LF pair as one, whereas case folding
 * touches ASCII letters alone. The expected values are exact bytes, so a change in any edge case
 * shows up here.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace vidrella::text {
namespace {

TEST(Gbk, RoundTripsChineseAndKeepsNonGbkCharacters) {
  const std::string samples[] = {"上传视频", "abc 123", "€ and 汉字", "emoji 😀 stays", "\xE3\x80\x80"};
  for (const auto& s : samples) EXPECT_EQ(fromGbk(toGbk(s)), s) << s;
}

TEST(Gbk, WritesGbkBytesForGbkCharacters) {
  EXPECT_EQ(toGbk("中"), "\xD6\xD0");
  EXPECT_EQ(toGbk("真"), "\xD5\xE6");
}

TEST(Gbk, CharactersBeyondTheBmpTakeTheirGb18030FourByteForm) {
  EXPECT_EQ(toGbk("a😀"), "a\x94\x39\xFC\x36");
  EXPECT_EQ(fromGbk("\x94\x39\xFC\x36"), "😀");
  EXPECT_EQ(fromGbk("\xE3\x32\x9A\x35"), "\xF4\x8F\xBF\xBF");  // U+10FFFF, the last one
  // Writing puts a question mark for a byte it cannot read, while reading GBK puts U+FFFD.
  EXPECT_EQ(toGbk("x\xFF"), "x?");                             // not UTF-8
}

TEST(Gbk, ReadsWindowsCodePage936Bytes) {
  EXPECT_EQ(fromGbk("\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(fromGbk("\x80"), "€");  // code page 936 puts the euro sign at 0x80
  // Only the bad byte is replaced, and the b after it survives. The literal is split because b is
  // a hex digit and would otherwise become part of the escape.
  EXPECT_EQ(fromGbk("a\xFF"
                    "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(fromGbk("x\xD6"), "x\xEF\xBF\xBD");  // a lead byte cut off at the end
}

TEST(Charset, ConvertsNamedCharsetsAndRefusesUnknownOnes) {
  std::string out;
  ASSERT_TRUE(convertToUtf8("\xA4\xA4", "big5", out));
  EXPECT_EQ(out, "中");
  EXPECT_FALSE(convertToUtf8("abc", "no-such-charset", out));
}

TEST(CharCount, CountsCharactersWithCrLfAsOne) {
  // In the row with two CRs, the first stands alone and the second pairs with the LF, which makes
  // 2.
  struct Case {
    std::string text;
    std::size_t count;
  } cases[] = {{"", 0}, {"abc", 3}, {"中文ab", 4}, {"a\r\nb", 3}, {"\r\r\n", 2}, {"😀", 1}};
  for (const auto& c : cases) EXPECT_EQ(charCount(c.text), c.count) << c.text;
}

TEST(LeftChars, NeverCutsInsideACharacter) {
  EXPECT_EQ(leftChars("一二三四", 2), "一二");
  EXPECT_EQ(leftChars("ab", 5), "ab");
  // The pair counts as one character, so a limit of 2 returns three bytes.
  EXPECT_EQ(leftChars("a\r\nb", 2), "a\r\n");
}

TEST(Shortened, CutsAtACharacterWithAnEllipsis) {
  // The ellipsis counts towards the limit: 3 leaves room for two characters and the sign. A text
  // of exactly 3 stays whole, and a limit of 0 has no room even for the ellipsis.
  EXPECT_EQ(shortened("一二三四", 3), "一二…");
  EXPECT_EQ(shortened("一二三", 3), "一二三");
  EXPECT_EQ(shortened("a😀b😀", 3), "a😀…");
  EXPECT_EQ(shortened("abc", 0), "");
}

TEST(Printable, EscapesTerminalControlsAndKeepsTextTabsAndLineBreaksWhenAsked) {
  // The row with a NUL gives its length, since a plain literal would end at the NUL. Valid
  // characters stay as they are, and bytes that form none are escaped one by one.
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"第一集\t.mp4", "第一集\t.mp4"},
      {"\x1b]0;owned\a\x1b[2J", "\\x1b]0;owned\\a\\x1b[2J"},
      {"a\rb\nc\bd\x7f", "a\\rb\\nc\\bd\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // CSI as a C1 character
      {"\x9b"
       "31m x\xff",
       "\\x9b31m x\\xff"},           // bytes that are not UTF-8
      {"\xe4\xb8", "\\xe4\\xb8"},    // a character cut short
      {"\xc2\xa0é😀", "\xc2\xa0é😀"},  // no-break space and others stay
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
  // The flag spares only the LF; a CR is escaped even when it belongs to a line break.
  EXPECT_EQ(printable("一\n二\r\n", true), "一\n二\\r\n");
}

TEST(LeadingNumber, TakesLeadingDigitsOnly) {
  EXPECT_EQ(leadingNumber("80"), 80);
  EXPECT_EQ(leadingNumber("60秒"), 60);
  EXPECT_EQ(leadingNumber("abc"), 0);
  // Leading spaces are not skipped, so this gives 0 just like a text without digits.
  EXPECT_EQ(leadingNumber(" 5"), 0);
  EXPECT_EQ(leadingNumber(""), 0);
  // Too large for 64 bits: the result stops at the maximum and does not wrap around.
  EXPECT_EQ(leadingNumber("99999999999999999999999"), INT64_MAX);
}

TEST(CaseFolding, FoldsAsciiLettersOnly) {
  EXPECT_EQ(asciiLower("AbC中Ä"), "abc中Ä");
  EXPECT_TRUE(equalsNoCase("Set-Cookie", "set-COOKIE"));
  EXPECT_FALSE(equalsNoCase("Ä", "ä"));
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  EXPECT_EQ(replaceAll("a\r\nb\r\n", "\r\n", "><br><"), "a><br><b><br><");
  // Each inserted text holds the pattern again, so scanning it once more would never end.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

TEST(FindNoCase, FindsAndCountsWithoutOverlap) {
  EXPECT_EQ(findNoCase("Hello World", "WORLD"), 6u);
  EXPECT_EQ(findNoCase("abc", "abcd"), std::string::npos);
  // The search goes on after the end of each hit, so this gives 2 and not the 3 overlapping
  // places.
  EXPECT_EQ(countNoCase("aaaa", "aa"), 2u);
  EXPECT_EQ(countNoCase("Title title TITLE", "title"), 3u);
  EXPECT_EQ(countNoCase("abc", ""), 0u);
}

}  // namespace
}  // namespace vidrella::text

namespace vidrella::text {
namespace {

TEST(HtmlEscapedTest, EscapesMarkupAndDropsControlCharactersButTabAndLineBreak) {
  // The ampersands that the escapes bring in are not escaped again: the opening bracket gives &lt;
  // and not &amp;lt;.
  EXPECT_EQ(htmlEscaped("<a href='x'>&\"\x01\x1b\t\n中"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;\t\n中");
  EXPECT_EQ(htmlEscaped(""), "");
}

}  // namespace
}  // namespace vidrella::text
