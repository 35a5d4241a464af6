#pragma once
// The evidence of a failed or given-up attempt: <logs>/evidence/<time>-<id>/ with the page's screenshot
// (screenshot.png), address (url.txt), HTML (page.html) and the account's last status texts
// (status.txt). At most a set number of folders are kept; the oldest go first.

#include <stop_token>
#include <string>
#include <vector>

#include "browser/browser_driver.h"

namespace vidrella::journal {

struct PageSnapshot {
  std::string url;
  std::string html;
  std::string png;
  bool empty() const { return url.empty() && html.empty() && png.empty(); }
};

// What the page shows now; empty when the page is gone.
PageSnapshot takeSnapshot(browser::BrowserDriver& driver, int page, std::stop_token stop = {});

inline constexpr int kDefaultEvidenceFolders = 200;

class EvidenceKeeper {
 public:
  explicit EvidenceKeeper(std::string logsDir);

  // Writes one folder named after `stamp` ("YYYYMMDD-HHMMSS.mmm") and the account, then removes the oldest
  // folders beyond `keepAtMost`. Gives the folder, "" when nothing was written.
  std::string keep(const std::string& stamp, const std::string& cacheId, const PageSnapshot& page,
                   const std::vector<std::string>& statusLines, int keepAtMost);

  // The evidence folders, oldest first.
  std::vector<std::string> folders() const;

 private:
  std::string root_;
};

}  // namespace vidrella::journal
