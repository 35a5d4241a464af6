#pragma once
// The profile's selector lists on one page. Each operation tries a list's entries in order and acts on
// the first that matches on the page; only "no such element" moves on to the next entry, any other
// failure (no answer, the page gone) is the operation's. An empty entry never matches.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "browser/browser_driver.h"
#include "publish/platform_profile.h"

namespace vidrella::publish {

class PageElements {
 public:
  PageElements(browser::BrowserDriver& driver, int page, std::stop_token stop)
      : driver_(driver), page_(page), stop_(std::move(stop)) {}

  browser::DriverResult<std::string> text(const SelectorList& selectors, int match = 1);
  browser::DriverResult<bool> click(const SelectorList& selectors, int match = 1);
  browser::DriverResult<bool> type(const SelectorList& selectors, std::string_view text,
                                   const browser::TypeOptions& options);
  browser::DriverResult<bool> setValue(const SelectorList& selectors, std::string_view text);
  // Hands the file to the video's file input: the first entry that names a single element, else the
  // first match of the first entry that matches at all (a page with several file inputs and none of the
  // later entries keeps the first file input).
  browser::DriverResult<bool> handFile(const SelectorList& inputs, std::string_view path);

  // Which entry (from 1) the operations above would use, 0 when none matches.
  browser::DriverResult<std::size_t> matchingEntry(const SelectorList& selectors, int match = 1);
  browser::DriverResult<std::size_t> matchingFileInput(const SelectorList& inputs);

 private:
  // Whether the selector has a `match`-th element; a failure other than "no such element" as it came.
  browser::DriverResult<bool> has(const std::string& selector, int match);

  browser::BrowserDriver& driver_;
  const int page_;
  const std::stop_token stop_;
};

// The entries as the operator reads them in a reason: ".a" or ".a / .b".
std::string shownSelectors(const SelectorList& selectors);

}  // namespace vidrella::publish
