// Every control the code names is a control of the window's design: the model answers "" for an
// unknown name and drops a write to it, so a name spelled wrong would quietly read nothing.

#include <gtest/gtest.h>

#include "accounts/account_store.h"
#include "app/browser_check.h"
#include "form/control_names.h"
#include "form/form_model.h"
#include "journal/run_journal.h"
#include "notify/notify_settings.h"
#include "publish/category_catalog.h"
#include "publish/publish_session.h"
#include "run/duplicate_check.h"
#include "run/material_picker.h"
#include "run/run_controls.h"

namespace vidrella {
namespace {

// Collects the name constants from the headers of several modules and asks one form model about
// each. The check is by name alone: it does not tell whether a control is of the kind its user
// expects.
TEST(ControlNames, EveryNameTheCodeUsesIsInTheDesign) {
  namespace names = form::names;
  namespace ctl = run::controls;
  namespace mc = run::material_controls;
  namespace pc = publish::publish_controls;
  // The list is kept by hand. A constant added to one of these headers is not checked until it is
  // also entered here. Two modules may each have a constant for a similar control, such as
  // names::kAccountIdEdit and accounts::kAccountIdEdit; both are listed, so a change to either one
  // is noticed.
  const std::string_view used[] = {
      names::kStart,
      names::kRestart,
      names::kClose,
      names::kSaveSettings,
      names::kRecommendedSettings,
      names::kRefreshCategories,
      names::kChooseMaterialFolder,
      names::kBrowserVersion,
      names::kLoginSetup,
      names::kReloadAccounts,
      names::kDeleteAccount,
      names::kModifyAccount,
      names::kRunFolderLabel,
      names::kCoverFolder,
      names::kAccountIdEdit,
      form::kAccountList,
      form::kStatusBar,
      form::kAccountMenu,
      ctl::kStartButton,
      ctl::kSwitchAccounts,
      ctl::kVideosPerAccount,
      ctl::kVideoInterval,
      ctl::kAccountIntervalOn,
      ctl::kAccountInterval,
      ctl::kLoop,
      ctl::kLoopInterval,
      ctl::kGiveUpOn,
      ctl::kGiveUpSeconds,
      ctl::kForbiddenHoursOn,
      ctl::kForbiddenHours,
      ctl::kAccountPosition,
      ctl::kParallelTurns,
      ctl::kBrowserGrid,
      ctl::kListGroup,
      ctl::kControlGroup,
      mc::kDefaultFolder,
      mc::kWithSubfolders,
      mc::kChooseRandom,
      mc::kCheckDuplicates,
      mc::kDisposeDelete,
      mc::kDisposeMove,
      mc::kUsedFolder,
      mc::kRandomCover,
      mc::kRandomCoverFolder,
      pc::kLocalCover,
      pc::kRandomCoverFolder,
      pc::kDescriptionTemplate,
      publish::CategoryCatalog::kFirstLevelCombo,
      publish::CategoryCatalog::kSecondLevelCombo,
      run::DuplicateCheck::kOption,
      notify::kAddressEdit,
      notify::kFormatCombo,
      notify::kSecretEdit,
      notify::kTestButton,
      accounts::kAccountIdEdit,
      accounts::kMaterialFolderEdit,
      accounts::kHintLabel,
      accounts::kProxyEdit,
      journal::kEvidenceFoldersControl,
      app::kBrowserPathEdit,
      app::kManualInitButton,
      app::kVersionLabel,
  };
  // A freshly built model is enough, since the design's controls are there without any settings
  // file being loaded.
  form::FormModel model;
  // EXPECT lets the loop carry on after a miss, so one run reports all the misspelled names, each
  // with its text.
  for (std::string_view name : used) EXPECT_TRUE(model.has(name)) << name;
}

}  // namespace
}  // namespace vidrella
