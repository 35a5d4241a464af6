#pragma once
// A run folder in a real temporary folder, a window model with the controls the account commands use,
// and recording neighbours for the shell and the message boxes.

#include <string>
#include <vector>

#include "accounts/account_store.h"
#include "common/file_util.h"
#include "form/form_model.h"
#include "json/json_document.h"
#include "platform/shell.h"
#include "temp_dir.h"

namespace vidrella::accounts::testing {

inline std::vector<form::ControlSpec> accountDesign() {
  auto control = [](form::ControlKind kind, std::string name, std::string parent, std::string text = {}) {
    form::ControlSpec controlSpec;
    controlSpec.kind = kind;
    controlSpec.name = std::move(name);
    controlSpec.parent = std::move(parent);
    controlSpec.designText = std::move(text);
    return controlSpec;
  };
  using K = form::ControlKind;
  std::vector<form::ControlSpec> design = {
      control(K::Window, "窗口", ""),
      control(K::GroupBox, "分组框2", "窗口"),
      control(K::EditBox, std::string(kAccountIdEdit), "分组框2", "100"),
      control(K::EditBox, std::string(kMaterialFolderEdit), "分组框2"),
      control(K::Label, std::string(kHintLabel), "分组框2"),
      control(K::EditBox, std::string(kProxyEdit), "分组框2"),
      control(K::EditBox, std::string(kPlanTimesEdit), "分组框2"),
      control(K::ListView, std::string(form::kAccountList), "窗口"),
  };
  design[2].enabled = false;
  return design;
}

// Records what would be opened; trashing goes to `trash` (the real desktop trash in the tests that set
// it) unless refused, and fails without one.
class RecordingShell : public platform::Shell {
 public:
  bool openWebAddress(std::string_view address) override {
    opened.push_back("web:" + std::string(address));
    return true;
  }
  bool openFolder(std::string_view folder) override {
    opened.push_back("folder:" + std::string(folder));
    return true;
  }
  bool moveToTrash(std::string_view path) override {
    if (refuseTrash || !trash) return false;
    return trash->moveToTrash(path);
  }

  std::vector<std::string> opened;
  bool refuseTrash = false;
  platform::Shell* trash = nullptr;
};

class RecordingMessages : public MessageSink {
 public:
  void showMessage(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

class AccountFixture {
 public:
  explicit AccountFixture(std::string runSubfolder = "运行目录")
      : run(dir.file(runSubfolder)), form(accountDesign()), store(run, form, shell, messages) {}

  // Writes an account file <run>/data/list/<name> with the given bytes.
  std::string writeAccountFile(std::string_view name, std::string_view bytes) const {
    return dir.write(files::joinPath(files::joinPath(listRelative(), ""), name), bytes);
  }
  std::string writeAccount(std::string_view id, std::string_view nickname, std::string_view folder) const {
    JsonDocument doc;
    doc.setText("昵称", nickname);
    doc.setText("素材目录", folder);
    doc.setText("缓存id", id);
    return writeAccountFile(std::string(id) + ".json", doc.toText());
  }
  JsonDocument readAccount(std::string_view id) const {
    JsonDocument doc;
    doc.loadFile(store.files().accountFile(id));
    return doc;
  }
  bool accountFileExists(std::string_view id) const {
    return dir.exists(files::joinPath(listRelative(), std::string(id) + ".json"));
  }
  std::string listRelative() const {
    return files::joinPath(files::joinPath(runSubfolderName(), "data"), "list");
  }
  std::vector<std::string> column(int c) const {
    std::vector<std::string> cells;
    for (int r = 0; r < form.rowCount(); ++r) cells.push_back(form.cell(r, c));
    return cells;
  }
  void click(int row) {
    form.setSelectedRow(row);
    store.selectRow();
  }

  vidrella::testing::TempDir dir;
  std::string run;
  form::FormModel form;
  RecordingShell shell;
  RecordingMessages messages;
  AccountStore store;

 private:
  std::string runSubfolderName() const { return files::fromFsPath(files::toFsPath(run).filename()); }
};

}  // namespace vidrella::accounts::testing
