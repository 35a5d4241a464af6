#pragma once
// Whether a video's title already circulates on Youku: the title is searched on Youku's video search and
// counted on the result page. Used by the material picker while the option 选择框_雷同检测_优酷 is checked.

#include <cstddef>
#include <string>
#include <string_view>

#include "form/form_model.h"
#include "net/cookie_jar.h"
#include "net/http_client.h"
#include "run/title_check.h"

namespace vidrella::run {

inline constexpr std::string_view kYoukuSearchBase = "https://so.youku.com";

struct DuplicateCheckSettings {
  // <run>/data: the folder of the file that holds the initial cookie text.
  std::string dataDir;
  // Scheme and host of the search page, without a trailing "/".
  std::string searchBase = std::string(kYoukuSearchBase);
};

class DuplicateCheck final : public TitleCheck {
 public:
  static constexpr std::string_view kOption = "选择框_雷同检测_优酷";
  // The operator's cookie text for the search page. It is a secret: kept in a file of its own that only
  // the owner may read, never built in, never logged or shown.
  static constexpr std::string_view kCookieFileName = "youku_cookie.txt";
  // A title found this often on the result page is a duplicate.
  static constexpr std::size_t kThreshold = 10;

  // `jar` is the program's cookie jar for the search site; it lives as long as the program. Creates the
  // cookie file, empty and readable by the owner only, when it does not exist yet.
  DuplicateCheck(const form::FormModel& form, net::CookieJar& jar, DuplicateCheckSettings settings);

  // False without asking anything while the option is unchecked, and whenever the search fails. A stop
  // request abandons the search at once and leaves the cookie jar as it was.
  bool isDuplicate(std::string_view title, std::stop_token stop) override;

  // The title's UTF-8 bytes, each written as "%XX" (upper-case hex), a space as "+".
  static std::string encodeTitle(std::string_view title);
  std::string searchUrl(std::string_view title) const;
  std::string cookieFilePath() const;

 private:
  void createCookieFile() const;
  std::string initialCookies() const;

  const form::FormModel& form_;
  net::CookieJar& jar_;
  DuplicateCheckSettings settings_;
  net::HttpClient http_;
};

}  // namespace vidrella::run
