// The status screen: 19 lines of 256 UTF-16 code units that the decoders fill
// on the reader thread and the main window paints on the UI thread.
//
// Every write formats into a buffer of its own first and then replaces the
// line under the screen's lock, so a paint (CopyStatusLine) always sees a whole
// line, the old one or the new one. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace trelvix {

constexpr int kStatusLineCount = 19;
constexpr int kStatusLineUnits = 256;  // code units per line, terminator included

// Puts n units of text (no NUL among them) at code unit `column` of line n and
// ends the line right after them (what stood at and after the column is
// replaced); text that would pass the end of the line is cut at 255 units.
// kAtLineEnd appends at the line's end.
constexpr int kAtLineEnd = -1;
void PutStatusText(int line, int column, const char16_t* text, size_t n);

// The formatted template (see platform::FormatWide<>) put on line n, cut to
// 255 code units. No repaint is requested.
template <platform::Template T, typename... Values>
void PutStatusLine(int line, int column, Values... values) {
    char16_t text[platform::text_detail::kMakeUnits];
    PutStatusText(line, column, text, platform::text_detail::MakeText<T>(text, values...));
}

// Replaces line n with the formatted template.
template <platform::Template T, typename... Values>
void WriteStatusLine(int line, Values... values) {
    PutStatusLine<T>(line, 0, values...);
}
// Writes the formatted text at code unit `column` of line n and ends the line
// right after it.
template <platform::Template T, typename... Values>
void WriteStatusLineAt(int line, int column, Values... values) {
    if (column >= 0) PutStatusLine<T>(line, column, values...);
}
// Appends the formatted text at the line's end. An append that does not fit
// whole is cut so that the line keeps at most 255 code units.
template <platform::Template T, typename... Values>
void AppendStatusLine(int line, Values... values) {
    PutStatusLine<T>(line, kAtLineEnd, values...);
}
// Replaces line n with a UTF-16 text (cut to 255 units). No repaint.
void WriteStatusLineText(int line, const char16_t* text);

// Fills line n with zeros, converts the 8-bit text (system code page) into it,
// at most 255 code units (a longer text is cut), and requests a repaint.
// Line numbers outside 0..18 are ignored.
void SetStatusLine(const char* text, uint8_t line);

// All 19 lines to zero; no repaint.
void ClearStatusScreen();

// Asks the main window for a repaint without erasing.
void RequestStatusRepaint();

// Copies line n (256 units with terminator) into out; returns its length.
size_t CopyStatusLine(int line, char16_t* out);

}  // namespace trelvix
