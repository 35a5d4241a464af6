// Start-up on hostile files: the account list over a 3.3 MB account file of 200,000 keys, the JSON
// reader itself on 50,000 and 200,000 keys (to show it grows linearly), and the settings restore over a
// 50 MB settings file and over one at the 16 MB limit.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "accounts/account_files.h"
#include "common/file_util.h"
#include "form/form_model.h"
#include "json/json_document.h"
#include "settings/settings_store.h"

namespace {

using namespace vidrella;

std::string manyKeys(int count) {
  std::string text = "{\"昵称\":\"n\"";
  for (int i = 0; i < count; ++i) text += ",\"key" + std::to_string(i) + "\":\"v\"";
  return text + "}";
}

// A settings file of about `bytes` bytes: the usual sections followed by filler entries.
std::string settingsOf(std::size_t bytes) {
  std::string text = "[编辑框]\r\n放弃秒=200\r\n[单选框]\r\n单选框_删除=假\r\n[杂项]\r\n";
  for (int i = 0; text.size() < bytes; ++i) text += "key" + std::to_string(i) + "=some value here\r\n";
  return text;
}

// The fastest of three runs (the build machine is shared; the fastest run is the least disturbed).
double millisecondsOf(const std::function<void()>& work) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  std::random_device rd;
  const auto folder = std::filesystem::temp_directory_path() / ("vidrella-bench-" + std::to_string(rd()));
  accounts::AccountFiles accountFiles(files::fromFsPath(folder));
  std::filesystem::create_directories(files::toFsPath(accountFiles.listFolder()));

  const std::string big = manyKeys(200000);
  const std::string accountPath = accountFiles.accountFile("100");
  files::writeFileAtomically(accountPath, big);
  std::string problem;
  std::printf("account file of 200,000 keys (%.1f MB), listed: %.2f ms\n", big.size() / 1e6,
              millisecondsOf([&] {
                accounts::AccountFiles::readForList({accountPath, "100"}, &problem);
              }));
  for (int keys : {50000, 100000, 200000, 400000}) {
    const std::string text = manyKeys(keys);
    JsonDocument doc;
    std::printf("JSON reader, %d keys: %.1f ms\n", keys, millisecondsOf([&] { doc.loadText(text); }));
  }
  // The ordered parse the reader replaced, whose every member insertion searches the members so far.
  const std::string fifty = manyKeys(50000);
  std::printf("nlohmann::ordered_json::parse, 50000 keys: %.1f ms\n", millisecondsOf([&] {
                const auto parsed = nlohmann::ordered_json::parse(fifty);
                (void)parsed;
              }));

  settings::SettingsStore store(files::fromFsPath(folder));
  for (std::size_t megabytes : {50, 16}) {
    std::string path = settings::SettingsStore::defaultSettingsPath(files::fromFsPath(folder));
    files::writeFileAtomically(path, settingsOf(megabytes == 16 ? (16u << 20) - 64 : megabytes << 20));
    form::FormModel window;
    std::string message;
    const double ms = millisecondsOf([&] { message = store.restoreAll(window, path); });
    std::printf("settings file of %zu MB, restored: %.1f ms (%s)\n", megabytes, ms,
                message.empty() ? "read" : "refused");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
