#include "app/window_font.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

#include "form/window_design.h"
#include "gui_fixture.h"

namespace vidrella::testing {
namespace {

// Labels in the window's font: what shows of a text in a box a little short of it, in height or width.
TEST(WindowFontTest, TextsKeepTheirEndsInsideTheirBoxes) {
  guiApplication();
  ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromStdString(form::designFont().families.front())));
  const QString paragraphs = QStringLiteral("第一段\n\n第二段");
  struct Case {
    const char* what;
    QSize box;
    bool wraps;
    QString text;
    QString shown;
    bool squeezed;
  };
  const Case cases[] = {
      {"room for the empty line", {200, 80}, true, paragraphs, paragraphs, false},
      {"no room for it", {200, 40}, true, paragraphs, QStringLiteral("第一段\n第二段"), false},
      {"fits on its line",
       {120, 24},
       false,
       QStringLiteral("账号视频素材"),
       QStringLiteral("账号视频素材"),
       false},
      {"a few pixels short",
       {112, 24},
       false,
       QStringLiteral("google浏览器全路径："),
       QStringLiteral("google浏览器全路径："),
       true},
      {"far too narrow",
       {60, 24},
       false,
       QStringLiteral("google浏览器全路径："),
       QStringLiteral("google浏览器全路径："),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget parent;
    parent.setFont(app::windowFont());
    QLabel label(&parent);
    label.setWordWrap(c.wraps);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setGeometry(QRect(QPoint(0, 0), c.box));
    app::showFitted(label, c.text);
    EXPECT_EQ(label.text(), c.shown);
    EXPECT_EQ(label.font().letterSpacing() < 0, c.squeezed);
    if (c.squeezed) {
      EXPECT_LE(label.fontMetrics().horizontalAdvance(c.text), c.box.width());
    }
    // Once the text fits again, the label draws in the window's font once more.
    app::showFitted(label, QStringLiteral("短"));
    EXPECT_EQ(label.font().letterSpacing(), 0);
  }
}

}  // namespace
}  // namespace vidrella::testing
