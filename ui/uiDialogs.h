#pragma once

#include <QString>
// What the program's dialogs have in common.

#include <exception>

#include <Qt>

class QKeyEvent;
class QWidget;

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
