#include "ui/frResetIP.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "link/defines.h"
#include "texts/language.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

namespace {

// Asks before every interface on the network takes the same address: true
// for "Go on", false for "Stop" (also Escape and Enter: stopping is the
// default).
bool ConfirmResetOfMany(QWidget* parent, std::size_t count)
{
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(lbtResetIP),
                    QString::fromStdString(FillText(lIPResetConfirm, {std::to_string(count)})), QMessageBox::NoButton,
                    parent, DialogWindowFlags());
    box.setObjectName(QStringLiteral("frmResetIPConfirm"));
    QPushButton* goOn = box.addButton(QString::fromStdString(lGoOn), QMessageBox::AcceptRole);
    goOn->setObjectName(QStringLiteral("btGoOn"));
    QPushButton* stop = box.addButton(QString::fromStdString(lStop), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("btStop"));
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    RunModal(box);
    return box.clickedButton() == goOn;
}

} // namespace

TWrapCheckBox::TWrapCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
}

// Takes the left edge and the size from the style and centres the indicator over the full height.
// An indicator 17 pixels high in a box of 73 gets its top at (73 - 17) / 2 = 28.
QRect TWrapCheckBox::IndicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    indicator.moveTop((height() - indicator.height()) / 2);
    return indicator;
}

// The base class is not called, as it would draw the caption without wrapping. Indicator, caption
// and focus frame therefore all have to be drawn here.
void TWrapCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect indicator = IndicatorRect();

    // A light box with a dark tick: the one choice of this dialog must be
    // plain to see on the dark background.
    QStyleOptionButton indicatorOption = option;
    // Changes go into a copy, so option keeps the widget's own values for the spacing query below.
    // The tick itself follows the state that initStyleOption filled in.
    indicatorOption.rect = indicator;
    indicatorOption.text.clear();
    indicatorOption.palette.setColor(QPalette::Base, QColor(0xf2, 0xf4, 0xf6));
    indicatorOption.palette.setColor(QPalette::Text, QColor(0x10, 0x60, 0x28));
    indicatorOption.palette.setColor(QPalette::Window, QColor(0xf2, 0xf4, 0xf6));
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicatorOption, &painter, this);

    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. With an indicator at 0
    // of width 17 and a spacing of 6, the text starts at 16 + 1 + 6 = 23 and, in a box 369 wide,
    // gets 346 pixels.
    const QRect textRect(indicator.right() + 1 + spacing, 0, width() - indicator.right() - 1 - spacing, height());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect.adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool TWrapCheckBox::hitButton(const QPoint& pos) const
{
    // The base class accepts clicks only where the style places indicator and caption, which does
    // not match the wrapped text drawn here.
    return rect().contains(pos);
}

TfrmResetIP::TfrmResetIP(QWidget* parent)
    : QDialog(parent, DialogWindowFlags())
{
    InitUiResources();
    setObjectName(QStringLiteral("frmResetIP"));
    setFixedSize(388, 303);

    lbResetIP = new QLabel(this);
    lbResetIP->setObjectName(QStringLiteral("lbResetIP"));
    lbResetIP->setGeometry(8, 16, 369, 145);
    lbResetIP->setFont(ResetIPWarningFont());
    lbResetIP->setWordWrap(true);
    lbResetIP->setTextFormat(Qt::PlainText);
    lbResetIP->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ckIP30 = new TWrapCheckBox(this);
    ckIP30->setObjectName(QStringLiteral("ckIP30"));
    ckIP30->setGeometry(8, 176, 369, 73);
    QFont bold = DefaultFont();
    bold.setBold(true);
    ckIP30->setFont(bold);
    ckIP30->setChecked(false);

    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(139, 271, 121, 24);
    btOK->setFont(DialogButtonFont());
    btOK->setDefault(true);
    // The button is captioned lCancel but ends the dialog through accept. Neither way of closing
    // touches wpResetIPTo30, so a tick stays in force until the flag is cleared elsewhere.
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    // The mouse and the space bar both come here.
    connect(ckIP30, &QCheckBox::clicked, this, [this] { ckIP30Click(); });

    FormCreate();
}

void TfrmResetIP::FormCreate()
{
    setWindowTitle(QString::fromStdString(lbtResetIP));
    lbResetIP->setText(QString::fromStdString(lIP30Warining));
    ckIP30->setText(QString::fromStdString(lIPReset));
    btOK->setText(QString::fromStdString(lCancel));
}

void TfrmResetIP::ckIP30Click()
{
    // The box has already toggled when clicked arrives, so isChecked is the new state. Unticking
    // never asks, and neither does ticking with a count of 0 or 1.
    if (ckIP30->isChecked() && FInterfaceCount > 1 && !ConfirmResetOfMany(this, FInterfaceCount)) {
        // setChecked does not emit clicked, so this does not run the handler again.
        ckIP30->setChecked(false);
    }
    // Written last, so the flag is not yet set while the question is still open.
    wpResetIPTo30 = ckIP30->isChecked();
}

void TfrmResetIP::keyPressEvent(QKeyEvent* event)
{
    // The one button is the default and the cancel button: Enter and Escape press it.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Going through click() keeps one way out for keys and mouse. Handling Enter here also
        // covers the case where the check box has the focus.
        btOK->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfrmResetIP::showEvent(QShowEvent* event)
{
    CenterOnScreen(this);
    QDialog::showEvent(event);
}
