#pragma once

#include <QString>
// What the program's dialogs have in common, and the end of them all: every
// modal dialog of the program runs through RunModal, so that the program's
// end (SIGTERM, SIGINT, SIGHUP) can close whatever is open (EndDialogs) and
// keep any other from opening.

#include <exception>

#include <Qt>

class QDialog;
class QKeyEvent;
class QWidget;

// Shows dialog modally and gives its result (QDialog::exec). Once the
// dialogs have ended (EndDialogs), it shows nothing and gives
// QDialog::Rejected, as it does for a dialog that EndDialogs closed.
int RunModal(QDialog& dialog);
// The program ends: every dialog open under RunModal is closed as rejected
// (the innermost first), and so is any other modal dialog still shown; from
// now on RunModal opens none. The callers of the dialogs closed go on when
// control returns to their modal loops.
void EndDialogs();
// True once EndDialogs has been called.
bool DialogsEnded();
// Lets dialogs open again after EndDialogs: for a new main window in the same
// process (the tests make one after another).
void ReopenDialogs();

// Shows text in a modal error box over parent, titled title, with OK.
void ShowCriticalBox(QWidget* parent, const QString& title, const QString& text);

// A dialog border with a caption and no title-bar buttons.
Qt::WindowFlags DialogWindowFlags();

// Shows the error's text in a modal message box over window, titled as the
// window is.
void ShowErrorBox(QWidget* window, const std::exception& e);

// Places a top-level window in the middle of the screen it is on (or the
// primary screen).
void CenterOnScreen(QWidget* window);

// The keys of a window of our own that is not modal: Escape closes it, Enter
// presses the button that has the focus. True when the key was taken.
bool HandleWindowKeys(QWidget* window, QKeyEvent* event);

// The names of a question box and of its two buttons (for the tests and the
// end-to-end runs, which find them by name).
struct TTwoWayNames {
    QString Box;
    QString Yes;
    QString No;
};
// Asks text in a modal question box over parent with two buttons: yes (the
// default, Enter) and no (Escape). True when yes was pressed.
bool AskTwoWay(QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no,
               const TTwoWayNames& names);
