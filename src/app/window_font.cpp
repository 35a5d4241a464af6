#include "app/window_font.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

#include "form/window_design.h"

namespace vidrella::app {
namespace {

// The most a one-line text is drawn closer together, per character.
constexpr qreal kMostSqueezePerCharacter = 1.0;

bool fitsHeight(const QLabel& label, const QString& text) {
  const QRect box = label.contentsRect();
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  return label.fontMetrics().boundingRect(box, flags, text).height() <= box.height();
}

QString withoutEmptyLines(const QString& text) {
  static const QRegularExpression emptyLines(QStringLiteral("\n{2,}"));
  return QString(text).replace(emptyLines, QStringLiteral("\n"));
}

// The font of `label` for a one-line text: the window's, or the window's drawn closer together.
QFont oneLineFont(const QLabel& label, const QString& text) {
  QFont font = label.parentWidget() ? label.parentWidget()->font() : label.font();
  const qsizetype characters = text.size();
  const int excess = QFontMetrics(font).horizontalAdvance(text) - label.contentsRect().width();
  if (excess <= 0 || characters < 2) return font;
  // The spacing goes between the characters; Qt keeps it in 64ths of a pixel, hence the one more.
  const qreal squeeze = static_cast<qreal>(excess) / static_cast<qreal>(characters - 1) + 1.0 / 64;
  if (squeeze > kMostSqueezePerCharacter) return font;
  font.setLetterSpacing(QFont::AbsoluteSpacing, -squeeze);
  return font;
}

}  // namespace

QFont windowFont() {
  const form::DesignFont& design = form::designFont();
  QStringList families;
  for (const auto& family : design.families) families << QString::fromStdString(family);
  QFont font(families);
  font.setPixelSize(design.pixelSize);
  return font;
}

void showFitted(QLabel& label, const QString& text) {
  if (label.wordWrap()) {
    label.setText(fitsHeight(label, text) ? text : withoutEmptyLines(text));
    return;
  }
  const QFont font = oneLineFont(label, text);
  if (font != label.font()) label.setFont(font);
  label.setText(text);
}

}  // namespace vidrella::app
