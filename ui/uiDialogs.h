#pragma once
// What the program's dialogs have in common.

#include <Qt>

class QWidget;

// A dialog border with a caption and no title-bar buttons.
Qt::WindowFlags DialogWindowFlags();

// Places a top-level window in the middle of the screen it is on (or the
// primary screen).
void CenterOnScreen(QWidget* window);
