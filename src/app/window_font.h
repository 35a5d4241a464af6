#pragma once
// The window's font, and how a label shows its text inside its box where the font's metrics differ a
// little from the design's (its lines taller, a text a few pixels wider than its box).

#include <QFont>

class QLabel;
class QString;

namespace vidrella::app {

// The design's font: the first installed family of its list, at the design's size.
QFont windowFont();

// Sets `text` on `label`. A label of several lines keeps the empty lines between its paragraphs where
// its height has room for them, else the paragraphs follow one another so that the last is not cut off.
// A one-line label whose text is slightly wider than its box draws its characters up to a pixel closer
// together, so that its end shows; a text much wider than that is cut off as before.
void showFitted(QLabel& label, const QString& text);

}  // namespace vidrella::app
