// Saves killed mid-way: a child process saves the settings over and over and is killed with SIGKILL
// after a random moment, 200 times. Afterwards: how many temporary files were left, how many remain
// after the start-up restore, and whether any kill left a file that mixes two saves. With the argument
// "separate" the child saves the three kinds one after another, as the closing save once did.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "common/file_util.h"
#include "form/form_model.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace {

using namespace vidrella;

int temporaryFiles(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
  return count;
}

// The child: saves window states that differ in every kind, tagged by one round number.
[[noreturn]] void saveForever(const std::string& runDir, bool separate) {
  settings::SettingsStore store(runDir);
  form::FormModel window;
  for (long round = 0;; ++round) {
    const std::string tag = std::to_string(round);
    window.setText("放弃秒", tag);
    window.setChecked("单选框_删除", round % 2 == 0);
    window.setText("组合框_一级分类", tag);
    std::string path;
    if (separate) {
      store.saveEditBoxes(window, path);
      store.saveRadioButtons(window, path);
      store.saveComboBoxes(window, path);
    } else {
      store.saveAll(window, path);
    }
  }
}

// True when the edit box and the combo box of the file carry the same round.
bool consistent(const std::string& path) {
  settings::IniFile file(path);
  const std::string edit = file.value("编辑框", "放弃秒").value_or("");
  const std::string combo = file.value("组合框", "组合框_一级分类").value_or("");
  return combo.ends_with("<|>" + edit);
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::stoi(argv[1]) : 200;
  const bool separate = argc > 2 && std::string(argv[2]) == "separate";
  std::random_device rd;
  const auto run = std::filesystem::temp_directory_path() / ("vidrella-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(run / "data");
  const std::string path = settings::SettingsStore::defaultSettingsPath(run.string());
  std::mt19937 random(rd());
  int mixed = 0;
  for (int i = 0; i < kills; ++i) {
    const pid_t child = ::fork();
    if (child == 0) saveForever(run.string(), separate);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (std::filesystem::exists(path) && !consistent(path)) ++mixed;
  }
  const int left = temporaryFiles(run / "data");
  settings::SettingsStore store(run.string());
  form::FormModel window;
  std::string settingsPath;
  store.restoreAll(window, settingsPath);
  std::printf("%d kills: %d temporary files left, %d after the start-up restore, %d mixed files\n", kills,
              left, temporaryFiles(run / "data"), mixed);
  std::error_code ec;
  std::filesystem::remove_all(run, ec);
}
