#pragma once
// The practice platform: a local imitation of the creator platform's add-video page and first page,
// served on 127.0.0.1 only. Operators try their settings and material on it without a real account;
// the end-to-end tests publish on it. Every accepted publication goes into a ledger (JSON at
// "/practice/api/published" and the file <dataDir>/published.json).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "practice/practice_faults.h"
#include "practice/publication.h"

namespace vidrella::practice {

struct PracticeOptions {
  // Every browser without a login is logged in at once under a generated nickname.
  bool autoLogin = false;
  // Publications per account and local day; the add-video page's first "strong" shows what is left.
  int dailyQuota = 20;
  // How long a fully received video stays "文件处理中..." before the upload counts as finished.
  std::chrono::milliseconds processingTime{3000};
  // Upload speed the server reads at, in bytes per second; 0 reads as fast as the bytes come.
  std::int64_t uploadBytesPerSecond = 512 * 1024;
  // The longest a request may hold one of the server's workers beyond the time its upload pacing
  // takes; a never-finishing page ends after this long.
  std::chrono::milliseconds maxRequestTime{60000};

  // A platform that changed its page: "renamed" serves other class names for the title input, the
  // publish button and the progress text; "today" the pages as the platform serves them today (its
  // addresses, to which the first ones redirect, a login page of its own, titles of 5 to 72
  // characters, the nickname, file input, cover upload and publish button in other elements); "" the
  // pages as the platform first had them.
  std::string pageVariant;

  // Faults for reliability tests.
  bool failUpload = false;          // every upload breaks off half-way
  bool refusePublication = false;   // the publish button is answered with a refusal
  bool neverFinishLoading = false;  // the pages keep one resource loading (no load event)
  // Faults a real platform may show (--practice-faults); the generator of their draws is seeded anew
  // with faults.seed whenever the options are set.
  PracticeFaults faults;
};

// Request bodies the server reads at most: an upload's body may be as large as the largest video the
// platform accepts (UploadRegistry::kMaxUploadBytes), every other body kMaxBodyBytes. Larger bodies are
// answered with 413 before they are read.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// Options for `vidrella --practice`: every new browser is logged in, so the sample accounts publish at once.
PracticeOptions commandLinePracticeOptions();

// Serves only requests addressed to 127.0.0.1, localhost or [::1] with its port, so that a web page
// cannot reach it under another name (DNS rebinding).
class PracticeServer {
 public:
  // dataDir: where the ledger and the logins are kept (<run>/practice); created when missing.
  // Temporary files of killed writes are removed from it. Time (upload pacing, processing, the quota
  // day, the never-finishing page) is read from `clock` only; the first form uses real time.
  explicit PracticeServer(std::string dataDir, PracticeOptions options = {});
  PracticeServer(std::string dataDir, PracticeOptions options, Clock& clock);
  ~PracticeServer();
  PracticeServer(const PracticeServer&) = delete;
  PracticeServer& operator=(const PracticeServer&) = delete;

  // Listens on 127.0.0.1:port (0 = a free port) on a thread of its own; false when the port cannot be
  // bound, the server already runs or its ledger file is refused (problem() then says why).
  bool start(int port = 0);
  // Why the server cannot record publications (a ledger file that is not ours), naming the file; "".
  std::string problem() const;
  // The bound port; 0 before start.
  int port() const;
  // "http://127.0.0.1:PORT"
  std::string baseUrl() const;
  // Ends serving; requests in progress are cut off. Safe to call twice.
  void stop();

  PracticeOptions options() const;
  void setOptions(const PracticeOptions& options);

  std::vector<Publication> publications() const;

  static constexpr const char* kAddVideoPath = "/mpfe/v3/main/news/addvideo";
  static constexpr const char* kFirstPagePath = "/mpfe/v3/main/first/page";
  // The pages of the "today" variant.
  static constexpr const char* kTodayAddVideoPath = "/mpfe/v4/contentManagement/news/addvideo";
  static constexpr const char* kTodayFirstPagePath = "/mpfe/v4/contentManagement/first/page";
  static constexpr const char* kTodayLoginPath = "/mpfe/v4/login";
  static constexpr const char* kLedgerPath = "/practice/api/published";

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vidrella::practice
