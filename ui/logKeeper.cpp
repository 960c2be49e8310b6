#include "ui/logKeeper.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/styleKorvaneDark.h"

void SetUpLogView(QPlainTextEdit* edit)
{
    edit->setReadOnly(true);
    edit->setUndoRedoEnabled(false);
    edit->setFont(LogFont());
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TLogKeeper::TLogKeeper(QPlainTextEdit* edit, int recentLines, int groupLines)
    : FEdit(edit), FRecent(std::max(recentLines, 1)), FGroup(std::max(groupLines, 2))
{
}

void TLogKeeper::Append(const QString& line)
{
    FoldOldest();
    FEdit->appendPlainText(line);
    FEdit->moveCursor(QTextCursor::End);
    FEdit->verticalScrollBar()->setValue(FEdit->verticalScrollBar()->maximum());
}

void TLogKeeper::Clear()
{
    FEdit->clear();
    FFolded = 0;
}

void TLogKeeper::FoldOldest()
{
    QTextDocument* doc = FEdit->document();
    // Emptied some other way: nothing is folded any more.
    if (FFolded > doc->blockCount()) {
        FFolded = 0;
    }
    if (doc->blockCount() - FFolded < FRecent + FGroup) {
        return;
    }
    const QTextBlock first = doc->findBlockByNumber(FFolded);
    const QTextBlock last = doc->findBlockByNumber(FFolded + FGroup - 1);
    QTextCursor cursor(doc);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    // The selection reads its block breaks as paragraph separators; the
    // folded block keeps them as line separators, which the document's text
    // and a copy read as line breaks again.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // Lay the folded block out now: the scroll range counts its lines only
    // once they are known, and the log's range must not shrink.
    doc->documentLayout()->blockBoundingRect(doc->findBlockByNumber(FFolded));
    ++FFolded;
}
