/*
 * Builds the dark look from the Fusion style, a palette made in code and a style sheet read from
 * the resources. ApplyKorvaneDarkStyle has to run first; it puts style and palette on the
 * application but only remembers the sheet. KorvaneDarkSheet, ApplyKorvaneDarkSheet and
 * KorvaneDarkSplitterHandle work from that remembered text. The font functions depend on none of
 * this.
 */
#include "ui/styleKorvaneDark.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void InitZornflashResources()
{
    // The argument has to match the base name of the .qrc file. The call keeps the resources
    // reachable when they are linked in from a static library.
    Q_INIT_RESOURCE(zornflash);
}

void InitUiResources()
{
    // The static is initialised on the first call, so later calls do nothing.
    static const bool done = [] {
        InitZornflashResources();
        return true;
    }();
    (void)done;
}

namespace {

// The sheet loaded by ApplyKorvaneDarkStyle.
QString& LoadedSheet()
{
    static QString sheet;
    return sheet;
}

// Families are tried in order. A size in pixels does not grow with the font DPI as a point size
// would.
QFont MakeFont(const QStringList& families, int pixelSize, bool bold = false)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QPalette DarkPalette()
{
    const QColor window(0x2b, 0x2e, 0x33);
    const QColor base(0x1e, 0x21, 0x25);
    const QColor alternate(0x26, 0x29, 0x2e);
    const QColor text(0xe4, 0xe7, 0xeb);
    const QColor disabledText(0x80, 0x86, 0x8f);
    const QColor button(0x35, 0x39, 0x3f);
    const QColor highlight(0x2f, 0x8f, 0x4a);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x5c, 0x5c));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4f, 0x57));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x45, 0x4c));
    p.setColor(QPalette::Mid, QColor(0x24, 0x27, 0x2b));
    p.setColor(QPalette::Dark, QColor(0x18, 0x1a, 0x1d));
    p.setColor(QPalette::Shadow, QColor(0x0c, 0x0d, 0x0f));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5c, 0xb8, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    // setColor without a group fills the active, inactive and disabled groups alike, so these
    // overrides must follow the calls above or they would be lost.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4f, 0x57));
    return p;
}

} // namespace

QFont DefaultFont()
{
    return MakeFont({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 12);
}

QFont LogFont()
{
    QFont f = MakeFont(
        {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}, 13);
    // If none of the three families is installed, the hint steers Qt to another fixed-pitch font.
    f.setStyleHint(QFont::Monospace);
    return f;
}

QFont ToolBarFont()
{
    return MakeFont({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 9);
}

QFont DialogButtonFont()
{
    return MakeFont({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 11,
                    true);
}

QFont ResetIPWarningFont()
{
    return MakeFont({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 15,
                    true);
}

bool ApplyKorvaneDarkStyle(QApplication& app, QString* error)
{
    InitUiResources();
    QApplication::setFont(DefaultFont());
    QPixmapCache::setCacheLimit(kPixmapCacheKb);

    // Returns false so that a failing step can report and leave in one statement; error may be
    // null.
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };

    QFile sheet(QStringLiteral(":/styles/korvanedark.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return fail(QStringLiteral("KorvaneDark: cannot read the style sheet (%1)").arg(sheet.errorString()));
    }
    const QString styleSheet = QString::fromUtf8(sheet.readAll());

    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        return fail(QStringLiteral("KorvaneDark: the Fusion style is not available"));
    }
    // Both checks that can fail come before this, so a failure leaves style and palette untouched.
    // The palette follows the style because a change of style can reset it.
    QApplication::setStyle(fusion); // the application takes ownership
    QApplication::setPalette(DarkPalette());
    // Not on the application (see the header): on the widgets it styles.
    app.setStyleSheet(QString());
    // Set last: after a first call that fails, the text is still empty and the functions below
    // have nothing to apply.
    LoadedSheet() = styleSheet;
    return true;
}

QString KorvaneDarkSheet()
{
    return LoadedSheet();
}

void ApplyKorvaneDarkSheet(QWidget* widget)
{
    // Setting an empty sheet would erase one that the widget already has.
    if (widget && !LoadedSheet().isEmpty()) {
        widget->setStyleSheet(LoadedSheet());
    }
}

QColor KorvaneDarkSplitterHandle()
{
    // The sheet's "QSplitter::handle { background-color: ... }", a flat band.
    static const QRegularExpression rule(
        QStringLiteral("QSplitter::handle\\s*\\{[^}]*background-color:\\s*(#[0-9a-fA-F]{6})"));
    // The pattern's [^}]* keeps the search inside one rule's braces. Six hex digits are needed:
    // "#123456" gives red 18, green 52, blue 86, while a colour name gives the invalid colour.
    const QRegularExpressionMatch match = rule.match(LoadedSheet());
    return match.hasMatch() ? QColor(match.captured(1)) : QColor();
}
