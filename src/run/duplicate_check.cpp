/*
 * Searches a video title on the configured search site and counts how often it occurs in the
 * returned page. Construction prepares the cookie file; a check takes its cookies from the shared
 * jar, supplying the file's text as the jar's initial filling, and stores the resulting cookies
 * back unless a stop came in.
 */
#include "run/duplicate_check.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/file_util.h"
#include "common/text.h"

namespace vidrella::run {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

DuplicateCheck::DuplicateCheck(const form::FormModel& form, net::CookieJar& jar,
                               DuplicateCheckSettings settings)
    : form_(form), jar_(jar), settings_(std::move(settings)) {
  createCookieFile();
}

std::string DuplicateCheck::cookieFilePath() const {
  return files::joinPath(settings_.dataDir, kCookieFileName);
}

void DuplicateCheck::createCookieFile() const {
  namespace fs = std::filesystem;
  files::ensureDirectory(settings_.dataDir);
  fs::path path = files::toFsPath(cookieFilePath());
  std::error_code ec;
  // Opening the stream below would truncate the operator's cookie text, so an existing file, or
  // one whose existence can't be determined, is left alone.
  if (fs::exists(path, ec) || ec) return;
  { std::ofstream create(path, std::ios::binary); }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

std::string DuplicateCheck::initialCookies() const {
  std::string text = files::readFile(cookieFilePath()).value_or("");
  std::string_view cookies = text;
  // The mark goes first: it isn't whitespace, so trimming would halt in front of it.
  if (cookies.starts_with(kUtf8Bom)) cookies.remove_prefix(kUtf8Bom.size());
  return std::string(text::trimWhitespace(cookies));
}

std::string DuplicateCheck::encodeTitle(std::string_view title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(title.size() * 3);
  // Unsigned bytes keep the shift within 0 to 15 for non-ASCII text: 0xE4 gives "%E4", and "A b"
  // becomes "%41+%62".
  for (unsigned char byte : title) {
    if (byte == ' ') {
      encoded += '+';
      continue;
    }
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0F];
  }
  return encoded;
}

std::string DuplicateCheck::searchUrl(std::string_view title) const {
  return settings_.searchBase + "/search_video/q_" + encodeTitle(title) + "?searchfrom=1";
}

bool DuplicateCheck::isDuplicate(std::string_view title, std::stop_token stop) {
  if (!form_.checked(kOption) || stop.stop_requested()) return false;
  std::string sent = jar_.textOrFill([this] { return initialCookies(); });
  // A failed search leaves the cookies as they were.
  std::string kept = sent;
  std::string page = http_.request(searchUrl(title), net::kGet, "", sent, &kept, "", nullptr, false, "", "",
                                   "", "", "", 0, nullptr, nullptr, nullptr, true, true, "", true, stop);
  // Must precede setText, as `kept` may already have been changed by the abandoned request.
  if (stop.stop_requested()) return false;
  jar_.setText(std::move(kept));
  // Nine occurrences pass, ten make a duplicate.
  return text::countNoCase(page, title) >= kThreshold;
}

}  // namespace vidrella::run
