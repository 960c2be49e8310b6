#pragma once
// The main log keeps every line until the operator empties it, so what a line
// costs is what the log costs after hours. A text document spends some 900
// bytes on a line of 80 characters when each line is a block of its own (each
// block keeps a layout object and entries in the document's maps); the text
// itself is a fifth of that.
//
// TLogKeeper appends the lines one block each, as a plain text box does, and
// folds the older ones: once the lines kept one a block reach
// RecentLines + GroupLines, the oldest GroupLines of them become one block
// whose lines are separated by line separators. What the log holds and shows
// stays the same: its text (a line separator reads as a line break), the
// wrapping of every line, the scroll range, the newest line in view. Folding
// runs before a line is appended, when the log is about to show its end.

#include <QString>

class QPlainTextEdit;

// The main log's settings: read-only, no undo history (a log that only grows
// would keep every line twice), the log font, the vertical scroll bar always
// there, long lines wrapped at the box's width (in a long word too) and no
// horizontal scroll bar.
void SetUpLogView(QPlainTextEdit* edit);

class TLogKeeper {
public:
    static constexpr int DefaultRecentLines = 1000;
    static constexpr int DefaultGroupLines = 256;

    explicit TLogKeeper(QPlainTextEdit* edit, int recentLines = DefaultRecentLines,
                        int groupLines = DefaultGroupLines);

    // Appends line as the newest line and shows it.
    void Append(const QString& line);
    // Empties the log.
    void Clear();

    // Blocks that hold folded lines, at the top of the document.
    int FoldedBlocks() const { return FFolded; }

private:
    void FoldOldest();

    QPlainTextEdit* FEdit;
    int FRecent;
    int FGroup;
    int FFolded = 0;
};
