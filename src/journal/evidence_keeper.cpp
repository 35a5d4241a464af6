#include "journal/evidence_keeper.h"

#include <algorithm>
#include <filesystem>

#include "common/file_util.h"

namespace vidrella::journal {

PageSnapshot takeSnapshot(browser::BrowserDriver& driver, int page, std::stop_token stop) {
  PageSnapshot snapshot;
  if (page <= 0 || !driver.isPageAlive(page)) return snapshot;
  snapshot.png = driver.captureScreenshot(page, stop);
  snapshot.url = driver.getPageUrl(page, stop).value();
  snapshot.html = driver.getPageHtml(page, stop).value();
  return snapshot;
}

EvidenceKeeper::EvidenceKeeper(std::string logsDir) : root_(files::joinPath(logsDir, "evidence")) {}

std::vector<std::string> EvidenceKeeper::folders() const {
  std::vector<std::string> found;
  std::error_code ec;
  // Errors go to `ec` instead of being thrown; a root that does not exist yet simply gives an
  // empty list.
  for (std::filesystem::directory_iterator it(files::toFsPath(root_), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) found.push_back(files::fromFsPath(it->path()));
  }
  // Names begin with the time, so name order is age order.
  std::sort(found.begin(), found.end());
  return found;
}

std::string EvidenceKeeper::keep(const std::string& stamp, const std::string& cacheId,
                                 const PageSnapshot& page, const std::vector<std::string>& statusLines,
                                 int keepAtMost) {
  if (keepAtMost <= 0 || page.empty()) return {};
  std::string base = files::joinPath(root_, stamp + "-" + cacheId);
  std::string folder = base;
  // A second failure of the same account with the same stamp gets "-2", the next "-3", so earlier
  // evidence is not overwritten.
  for (int n = 2; files::isDirectory(folder) && n < 1000; ++n) folder = base + "-" + std::to_string(n);
  if (!files::ensureDirectory(folder)) return {};
  std::string status;
  for (const auto& line : statusLines) status += line + "\n";
  files::writeFileAtomically(files::joinPath(folder, "url.txt"), page.url + "\n");
  files::writeFileAtomically(files::joinPath(folder, "page.html"), page.html);
  files::writeFileAtomically(files::joinPath(folder, "status.txt"), status);
  if (!page.png.empty()) files::writeFileAtomically(files::joinPath(folder, "screenshot.png"), page.png);

  std::vector<std::string> all = folders();
  // With 203 folders and a limit of 200, indexes 0 to 2 are removed. The limit is at least 1 here,
  // so `i` stops short of the list's size and the subtraction cannot wrap.
  for (std::size_t i = 0; all.size() - i > static_cast<std::size_t>(keepAtMost); ++i) {
    // Matters when the new stamp sorts among the oldest, for instance after the clock was set
    // back.
    if (all[i] == folder) continue;
    std::error_code ec;
    std::filesystem::remove_all(files::toFsPath(all[i]), ec);
  }
  return folder;
}

}  // namespace vidrella::journal
