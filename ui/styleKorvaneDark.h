#pragma once
// The program's look: the "KorvaneDark" visual style (Fusion with a dark
// palette and a small style sheet carried as a resource), the fonts of the
// windows, and the pictures carried as resources.

#include <QFont>
#include <QString>

class QApplication;

// Makes the resources of the user interface (pictures, style sheet)
// available. Safe to call more than once.
void InitUiResources();

// Applies "KorvaneDark" to the application and sets the default font.
// Returns false with a reason in *error when the style cannot be applied;
// the application then keeps its default look (the default font is set
// either way).
bool ApplyKorvaneDarkStyle(QApplication& app, QString* error = nullptr);

// The fonts, by role, each with fallbacks for machines that lack the first
// family. Sizes are in pixels.
QFont DefaultFont();        // Segoe UI, 12 px
QFont LogFont();            // Courier New, 13 px
QFont ToolBarFont();        // Tahoma, 9 px
QFont DialogButtonFont();   // Tahoma, 11 px, bold
QFont ResetIPWarningFont(); // Segoe UI, 15 px, bold
