/*
 * Exercises the form's in-memory state: control texts, check marks, combo items, status parts and
 * the account list's rows. A new model takes its starting values from the window design, so
 * several tests depend on the design's defaults. Setters store the value and then notify
 * subscribers, who may call back into the model. The last test has two threads write while a third
 * reads and observers read from within their callbacks.
 */
#include "form/form_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vidrella::form {
namespace {

using ::testing::ElementsAre;

TEST(FormModel, StartsFromTheDesign) {
  FormModel model;
  EXPECT_EQ(model.text("编辑框_视频间隔"), "80");
  EXPECT_TRUE(model.checked("选择框_自动放弃"));
  EXPECT_FALSE(model.checked("选择框_2账号间隔"));
  EXPECT_FALSE(model.enabled("编辑框_账号标识"));
  EXPECT_FALSE(model.visible("按钮16"));
  EXPECT_EQ(model.statusText(3), "");
  model.setStatusText(1, "视频素材目录没有视频");
  EXPECT_EQ(model.statusText(1), "视频素材目录没有视频");
  // Valid parts are 0 to 3. Writing to another part is ignored and reading it gives an empty
  // string.
  model.setStatusText(4, "beyond the four parts");
  EXPECT_EQ(model.statusText(4), "");
}

TEST(FormModel, CheckingARadioButtonUnchecksOnlyItsOwnGroup) {
  FormModel model;
  // The design has 单选框_删除 checked, so this one call must change two buttons.
  model.setChecked("单选框_移动", true);
  EXPECT_TRUE(model.checked("单选框_移动"));
  EXPECT_FALSE(model.checked("单选框_删除"));
  EXPECT_TRUE(model.checked("单选框1"));  // another group
  EXPECT_TRUE(model.checked("单选框_本地封面"));

  model.setChecked("单选框标签固定", true);
  for (auto name : {"单选框ai标签", "单选框_系统推荐标签", "单选框_混合标签"})
    EXPECT_FALSE(model.checked(name));

  // Unchecking leaves the group with none selected, as the settings file may say.
  model.setChecked("单选框_移动", false);
  EXPECT_FALSE(model.checked("单选框_移动"));
  EXPECT_FALSE(model.checked("单选框_删除"));
}

TEST(FormModel, ComboSelectionSetsTheEditText) {
  FormModel model;
  model.setComboItems("组合框_一级分类", {{"军事", 4}, {"体育", 5}});
  // Filling the list selects nothing; -1 stands for no selection.
  EXPECT_EQ(model.comboSelection("组合框_一级分类"), -1);
  model.setComboSelection("组合框_一级分类", 1);
  EXPECT_EQ(model.text("组合框_一级分类"), "体育");
  // With two items, 7 is out of range. It clears both the selection and the text instead of
  // keeping 体育.
  model.setComboSelection("组合框_一级分类", 7);
  EXPECT_EQ(model.comboSelection("组合框_一级分类"), -1);
  EXPECT_EQ(model.text("组合框_一级分类"), "");
  model.setComboSelection("组合框_一级分类", 0);
  // New items drop the selection even though index 0 would still be valid, because it would now
  // mean another item.
  model.setComboItems("组合框_一级分类", {{"新闻", 1}});
  EXPECT_EQ(model.comboSelection("组合框_一级分类"), -1);
  EXPECT_EQ(model.text("组合框_一级分类"), "");
}

TEST(FormModel, RowsAndCells) {
  FormModel model;
  for (int i = 0; i < 3; ++i) model.setCell(model.addRow(), 0, std::to_string(i + 1));
  model.setCell(1, 17, "总收入");
  EXPECT_EQ(model.cell(1, 17), "总收入");
  EXPECT_EQ(model.cell(1, 19), "");
  // Rows run from 0 to 2 here, so row 3 reads as empty rather than failing.
  EXPECT_EQ(model.cell(3, 0), "");
  EXPECT_EQ(model.rowCells(0).size(), static_cast<std::size_t>(FormModel::kListColumns));

  // The selection follows its row: once row 0 is gone, the row selected as 2 is at 1.
  model.setSelectedRow(2);
  model.removeRow(0);
  EXPECT_EQ(model.selectedRow(), 1);
  EXPECT_EQ(model.cell(0, 0), "2");
  // The rows hold "2" and "3" by now, and the move makes them "3" and "2". The cell in column 17
  // travels with its row.
  model.moveRow(0, 1);
  EXPECT_EQ(model.cell(1, 0), "2");
  EXPECT_EQ(model.cell(1, 17), "总收入");
  model.clearRows();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.selectedRow(), -1);

  model.setCell(model.addRow(), 0, "old");
  model.setSelectedRow(0);
  int notices = 0;
  int id = model.subscribe([&](const Change&) { ++notices; });
  // One row is shorter than the list and one has 20 entries, yet the stored row ends up with
  // exactly kListColumns cells. The swap sends a single notice and clears the selection.
  model.replaceRows({{"1", "甲"}, std::vector<std::string>(20, "x")});
  model.unsubscribe(id);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.cell(0, 1), "甲");
  EXPECT_EQ(model.rowCells(1).size(), static_cast<std::size_t>(FormModel::kListColumns));
  EXPECT_EQ(model.selectedRow(), -1);
}

TEST(FormModel, ObserversSeeEveryChangeAfterItIsMade) {
  FormModel model;
  std::vector<std::string> seen;
  // The callback reads the value back from the model, which proves that the change is stored
  // before the notice goes out.
  int id = model.subscribe([&](const Change& change) {
    seen.push_back(change.control + "=" +
                   (change.what == Change::What::Checked
                        ? std::string(model.checked(change.control) ? "1" : "0")
                        : model.text(change.control)));
  });
  model.setText("放弃秒", "120");
  model.setText("放弃秒", "120");  // no change, no notice
  model.setChecked("单选框2", true);
  model.unsubscribe(id);
  model.setText("放弃秒", "1");
  // The newly checked button is reported before the one it unchecks. The last write is absent
  // because it came after unsubscribing.
  EXPECT_THAT(seen, ElementsAre("放弃秒=120", "单选框2=1", "单选框1=0"));
}

TEST(FormModel, WorkerThreadsWriteWhileObserversReadWithoutDeadlock) {
  FormModel model;
  // Atomic because both writer threads can raise notices at the same time. It is declared before
  // the subscription that captures it.
  std::atomic<int> notices{0};
  model.subscribe([&](const Change& change) {
    // An observer may read (and even write) the model again.
    if (change.what == Change::What::Cell) (void)model.cell(change.row, change.column);
    if (change.what == Change::What::Text) (void)model.text(change.control);
    notices.fetch_add(1);
  });
  const int row = model.addRow();
  constexpr int kWrites = 2000;
  std::thread ticker([&] {
    for (int i = 0; i < kWrites; ++i) model.setCell(row, 4, "耗时：" + std::to_string(i));
  });
  std::thread worker([&] {
    for (int i = 0; i < kWrites; ++i) model.setText("编辑框_账号序列", std::to_string(i));
  });
  // The test's own thread reads the same text and row during the writes, so readers compete with
  // both writers.
  for (int i = 0; i < kWrites; ++i) {
    (void)model.text("编辑框_账号序列");
    (void)model.rowCells(row);
  }
  ticker.join();
  worker.join();
  EXPECT_EQ(model.cell(row, 4), "耗时：" + std::to_string(kWrites - 1));
  EXPECT_EQ(model.text("编辑框_账号序列"), std::to_string(kWrites - 1));
  // The total is 1 + 2 * 2000 = 4001. It is exact because successive writes differ, even the
  // first: the design text of 编辑框_账号序列 is "1" and the loop starts with "0". An unchanged value
  // would send no notice.
  EXPECT_EQ(notices.load(), 1 + 2 * kWrites);  // the added row, then every write
}

}  // namespace
}  // namespace vidrella::form
