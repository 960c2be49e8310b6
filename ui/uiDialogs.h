#pragma once
// What the program's dialogs have in common.

#include <Qt>

class QKeyEvent;
class QWidget;

// A dialog border with a caption and no title-bar buttons.
Qt::WindowFlags DialogWindowFlags();

// Places a top-level window in the middle of the screen it is on (or the
// primary screen).
void CenterOnScreen(QWidget* window);

// The keys of a window of our own that is not modal: Escape closes it, Enter
// presses the button that has the focus. True when the key was taken.
bool HandleWindowKeys(QWidget* window, QKeyEvent* event);
