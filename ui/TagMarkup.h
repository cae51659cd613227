#pragma once
// The small tag mark-up of the About and help texts, rendered in place inside a styled,
// read-only text area that already holds the marked-up text.
//
// Tags run from "<" to the first ">" after it; the name is the content up to the first
// blank, compared without regard to case:
//   b, /b      bold on, off          i, /i   italic on, off
//   font       remembers the size of the text that follows, then sets the size given
//              between the first and second double quote ("<font size="10">")
//   /font      back to the remembered size (one per call: sizes do not nest)
// Each tag is removed and its style applies from its place to the end of the text; any
// other name is only removed. A "<" with no ">" after it, and the rest of the text, stay.
//
// Sizes are whole points, read as the leading decimal number of the quoted text and rounded
// to the nearest whole point; no number reads as 0, and a size below 1 means the area's own
// size.
#include <QString>

class QTextEdit;

// Removes the tags and applies their styles; leaves the area scrolled to its first line
// with nothing selected.
void ApplyTagMarkup(QTextEdit *area);

// Turns the entities "&lt;" and "&gt;" into "<" and ">" (the word is what stands before the
// first blank between "&" and the first ";" after it, compared without regard to case). An
// "&" that begins no known entity stays and the search goes on after it; an "&" with no ";"
// after it ends the pass. Runs after ApplyTagMarkup, so the brackets it makes are text.
// Leaves the area scrolled to its first line with nothing selected.
void ApplyMarkupEntities(QTextEdit *area);

namespace TagMarkup {

// The size of a "font" tag from its content, in whole points (see above).
int FontTagSize(const QString &content);

} // namespace TagMarkup
