// Loading a data folder of 2,000 account files into the account list, with and without a window
// following the model (an observer that sees every change, as the Qt window does).

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "accounts/account_store.h"
#include "common/file_util.h"
#include "json/json_document.h"

namespace {

using namespace vidrella;

// Each operation reports failure and does nothing, so a load cannot open a window or move a file
// to the trash.
class NoShell : public platform::Shell {
 public:
  bool openWebAddress(std::string_view) override { return false; }
  bool openFolder(std::string_view) override { return false; }
  bool moveToTrash(std::string_view) override { return false; }
};

class NoMessages : public accounts::MessageSink {
 public:
  void showMessage(std::string_view) override {}
};

// A run folder with `count` account files, removed at exit.
class RunFolder {
 public:
  // Names and folders come from AccountFiles, the same helper that gives the store's layout, and
  // the list folder must exist before the first account is written. Ids run on from kFirstCacheId:
  // i = 0 takes that id and i = 1999 the id 1,999 above it.
  explicit RunFolder(int count) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("vidrella-bench-" + std::to_string(rd()));
    accounts::AccountFiles files(files::fromFsPath(path_));
    std::filesystem::create_directories(files::toFsPath(files.listFolder()));
    for (int i = 0; i < count; ++i) {
      std::string id = std::to_string(accounts::kFirstCacheId + i);
      JsonDocument doc;
      doc.setText(accounts::kNicknameKey, "创作者昵称" + id);
      doc.setText(accounts::kMaterialFolderKey, "/home/operator/视频素材/账号" + id);
      doc.setText(accounts::kCacheIdKey, id);
      files::writeFileAtomically(files.accountFile(id), doc.toText());
    }
  }
  ~RunFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return files::fromFsPath(path_); }

 private:
  std::filesystem::path path_;
};

// Only the account list gets an explicit kind; the other three controls keep the default kind of
// ControlSpec.
std::vector<form::ControlSpec> design() {
  std::vector<form::ControlSpec> specs(4);
  specs[0].name = std::string(accounts::kAccountIdEdit);
  specs[1].name = std::string(accounts::kMaterialFolderEdit);
  specs[2].name = std::string(accounts::kHintLabel);
  specs[3].name = std::string(form::kAccountList);
  specs[3].kind = form::ControlKind::ListView;
  return specs;
}

void loadAccounts(benchmark::State& state, bool withObserver) {
  // Static, so the 2,000 files are written once, outside the timed loop, and shared by both
  // benchmarks and by repeated calls from the library.
  static RunFolder folder(2000);
  form::FormModel form(design());
  NoShell shell;
  NoMessages messages;
  accounts::AccountStore store(folder.path(), form, shell, messages);
  std::atomic<long> changes{0};
  // The observer only adds to a counter, so the gap between the two benchmarks is close to the
  // bare cost of notifying.
  if (withObserver) form.subscribe([&changes](const form::Change&) { changes.fetch_add(1); });

  for (auto _ : state) benchmark::DoNotOptimize(store.loadAllAccounts());
  // Checked after the last iteration, so a load that appended rows instead of replacing them would
  // show 4,000 after two rounds and fail here.
  if (form.rowCount() != 2000) state.SkipWithError("not every account was listed");
  state.counters["rows"] = form.rowCount();
}

void BM_Load2000Accounts(benchmark::State& state) {
  loadAccounts(state, false);
}
void BM_Load2000AccountsWithWindowObserver(benchmark::State& state) {
  loadAccounts(state, true);
}

BENCHMARK(BM_Load2000Accounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load2000AccountsWithWindowObserver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
