#pragma once
// The program's look: the "KorvaneDark" visual style (Fusion with a dark
// palette and a small style sheet carried as a resource), the fonts of the
// windows, and the pictures carried as resources.

#include <QFont>
#include <QString>

class QApplication;
class QColor;
class QWidget;

// Makes the resources of the user interface (pictures, style sheet)
// available. Safe to call more than once.
void InitUiResources();

// Applies "KorvaneDark" to the application and sets the default font.
// Returns false with a reason in *error when the style cannot be applied;
// the application then keeps its default look (the default font is set
// either way). The style sheet is loaded here but not set on the
// application: under an application style sheet Qt keeps style data for
// every widget (some 130 KB for each device panel, with a thousand panels
// most of the program's memory), while the sheet only touches a few
// widgets. Those take it from ApplyKorvaneDarkSheet, and the main window
// draws its splitter handle in the sheet's colour itself.
bool ApplyKorvaneDarkStyle(QApplication& app, QString* error = nullptr);

// The most pixmaps Qt keeps for the look, in KB, set by ApplyKorvaneDarkStyle
// whatever the style: Fusion keeps the picture of every button it paints
// under the button's own palette, and each widget's palette has a key of its
// own, so the pictures of buttons that are gone (every confirmation dialog,
// every panel that came and went) would be kept up to Qt's 10 MB. This holds
// the buttons of some thirty panels shown at once.
constexpr int kPixmapCacheKb = 1024;

// The style sheet of KorvaneDark once ApplyKorvaneDarkStyle has loaded it;
// empty before (and when the style could not be applied).
QString KorvaneDarkSheet();
// Sets the style sheet on widget (which it styles, with its children), when
// KorvaneDark is applied; does nothing otherwise. For the widgets the sheet
// is written for: the toolbar, the main logs, the panels' progress bars.
void ApplyKorvaneDarkSheet(QWidget* widget);
// The colour of the main window's splitter handle under KorvaneDark; an
// invalid colour without it (the handle is then drawn by the style).
QColor KorvaneDarkSplitterHandle();

// The fonts, by role, each with fallbacks for machines that lack the first
// family. Sizes are in pixels.
QFont DefaultFont();        // Segoe UI, 12 px
QFont LogFont();            // Courier New, 13 px
QFont ToolBarFont();        // Tahoma, 9 px
QFont DialogButtonFont();   // Tahoma, 11 px, bold
QFont ResetIPWarningFont(); // Segoe UI, 15 px, bold
