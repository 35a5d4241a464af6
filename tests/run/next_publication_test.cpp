// The account list's 下次发布: what it shows for an account's day from the plan's settings, the account's
// own times, the journal's day and the material folder; and the planned run writing it after each of
// its publications, beside the caption that names the plan's next publication.

#include "run/next_publication.h"

#include <map>
#include <utility>

#include "run_fixture.h"

namespace vidrella::run::testing {
namespace {

namespace ctl = controls;
namespace cols = form::columns;

// What the journal knows of each account's days.
class KnownDays : public PlanHistory {
 public:
  std::map<std::pair<std::string, std::string>, PlanDay> days;  // (cache id, date) -> day
  PlanDay dayOf(const std::string& cacheId, const std::string& date) const override {
    auto it = days.find({cacheId, date});
    return it == days.end() ? PlanDay{} : it->second;
  }
  std::string accountOf(const std::string& cacheId) const override { return "identity-" + cacheId; }
};

struct Case {
  const char* what;
  bool planOn;
  const char* times;     // 编辑框_发布时段
  const char* cap;       // 编辑框_每日上限
  const char* ownTimes;  // the account file's "发布时段"
  PlanDay day;
  bool videos;
  const char* shown;
};

TEST(NextPublicationTest, EachAccountsNextTimeOrWhyThereIsNone) {
  const Clock::TimePoint noon = januaryTime(5, 12, 0);
  const Case cases[] = {
      {"plan off", false, "18:00", "", "", {}, true, ""},
      {"next time today", true, "09:00 18:00", "", "", {1, {"09:00"}}, true, "18:00"},
      {"the account's own times win", true, "18:00", "", "20:30", {}, true, "20:30"},
      {"a time under an hour late goes out now", true, "11:30 18:00", "", "", {}, true, "11:30"},
      {"cap reached", true, "09:00 18:00", "1", "", {1, {"09:00"}}, true, "今日已满"},
      {"a publication beside the plan counts", true, "18:00", "1", "", {1, {}}, true, "今日已满"},
      {"past last time", true, "08:00 10:00", "", "", {}, true, "今日已满"},
      {"no material", true, "18:00", "", "", {}, false, "无素材"},
      {"no material, cap reached too", true, "18:00", "1", "", {1, {"18:00"}}, false, "无素材"},
      {"refused own times", true, "18:00", "", "25:00", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vidrella::testing::TempDir dir;
    form::FormModel form;
    form.setChecked(ctl::kPlanOn, c.planOn);
    form.setText(ctl::kPlanTimes, c.times);
    form.setText(ctl::kPlanDailyCap, c.cap);
    form.setText(ctl::kPlanOffset, "0");
    int row = form.addRow();
    form.setCell(row, cols::kAccountId, "101");
    form.setCell(row, cols::kMaterialFolder, dir.file("m101"));
    form.setCell(row, cols::kNextPublication, "上次的");
    dir.write("m101/readme.txt", "");
    if (c.videos) dir.write("m101/v1.mp4", "video");
    KnownDays history;
    history.days[{"101", "2027-01-05"}] = c.day;
    PickerMaterial material(form);
    AccountPlanOf accountPlan = [&](const std::string&, std::string& problem) {
      problem = planSettingProblem(kAccountPlanTimes, c.ownTimes);
      return AccountPlanMembers{c.ownTimes, ""};
    };

    showNextPublications({form, history, material, accountPlan}, noon);
    EXPECT_EQ(form.cell(row, cols::kNextPublication), c.shown);
  }
}

// Accounts are told apart by their ids, and each gets its own day from the journal.
TEST(NextPublicationTest, EveryRowGetsItsOwnAccountsDay) {
  vidrella::testing::TempDir dir;
  form::FormModel form;
  form.setChecked(ctl::kPlanOn, true);
  form.setText(ctl::kPlanTimes, "09:00 18:00");
  form.setText(ctl::kPlanOffset, "0");
  for (std::string id : {"101", "102"}) {
    int row = form.addRow();
    form.setCell(row, cols::kAccountId, id);
    form.setCell(row, cols::kMaterialFolder, dir.file("m" + id));
    dir.write("m" + id + "/v.mp4", "video");
  }
  KnownDays history;
  history.days[{"102", "2027-01-05"}] = {2, {"09:00", "18:00"}};
  PickerMaterial material(form);
  showNextPublications({form, history, material, {}}, januaryTime(5, 8, 0));
  EXPECT_EQ(form.cell(0, cols::kNextPublication), "09:00");
  EXPECT_EQ(form.cell(1, cols::kNextPublication), "今日已满");
}

class PlannedRunColumnTest : public RunFixture {
 protected:
  PlannedRunColumnTest() {
    form_.setChecked(ctl::kPlanOn, true);
    form_.setText(ctl::kPlanTimes, "09:30 12:00 18:00");
    form_.setText(ctl::kPlanDailyCap, "2");
    form_.setText(ctl::kPlanOffset, "0");
    form_.setText(ctl::kVideoInterval, "0");
    form_.subscribe([this](const form::Change& change) {
      if (change.what != form::Change::What::Cell || change.column != cols::kNextPublication) return;
      std::string id = form_.cell(change.row, cols::kAccountId);
      std::string text = form_.cell(change.row, cols::kNextPublication);
      std::lock_guard lock(mutex_);
      if (shown_[id].empty() || shown_[id].back() != text) shown_[id].push_back(text);
    });
  }
  std::vector<std::string> shown(const std::string& id) {
    std::lock_guard lock(mutex_);
    return shown_[id];
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> shown_;  // account -> the column's texts in order
};

// 101 publishes at 09:30 and 12:00, its cap; 102 has no video. The column moves on after each
// publication, and the caption's next publication is the earliest account's.
TEST_F(PlannedRunColumnTest, ThePlannedRunWritesEachAccountsNextTimeAfterItsPublications) {
  addAccount("101", 3);
  addAccount("102", 0);
  PickerMaterial material(form_);

  runSchedulerWith(material);

  ASSERT_EQ(publisher_.calls.size(), 2u);
  EXPECT_EQ(publisher_.calls[1].at, localTime(12, 0));
  EXPECT_EQ(shown("101"), (std::vector<std::string>{"09:30", "12:00", "今日已满"}));
  EXPECT_EQ(shown("102"), (std::vector<std::string>{"无素材"}));
  EXPECT_TRUE(log_.has("下次发布：09:30:00 账号101"));
  EXPECT_TRUE(log_.has("下次发布：18:00:00 账号102"));
}

}  // namespace
}  // namespace vidrella::run::testing
