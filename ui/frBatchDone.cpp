#include "ui/frBatchDone.h"

#include <algorithm>
#include <string>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "fleet/batchSummary.h"
#include "texts/language.h"
#include "ui/fleetIcons.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

constexpr int kGap = 8;

} // namespace

TfrmBatchDone::TfrmBatchDone(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBatchDone"));
    setFont(DefaultFont());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(360);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout();
    imgResult = new QLabel(this);
    imgResult->setObjectName(QStringLiteral("imgResult"));
    imgResult->setFixedSize(24, 24);
    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setTextFormat(Qt::PlainText);
    lbSummary->setWordWrap(true);
    lbRetried = new QLabel(this);
    lbRetried->setObjectName(QStringLiteral("lbRetried"));
    lbRetried->setTextFormat(Qt::PlainText);
    lbRetried->setWordWrap(true);
    lbRetried->hide();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(lbSummary);
    texts->addWidget(lbRetried);
    row->addWidget(imgResult, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout();
    btRetryFailed = new QPushButton(this);
    btRetryFailed->setObjectName(QStringLiteral("btRetryFailed"));
    btRetryFailed->setEnabled(false);
    buttons->addWidget(btRetryFailed);
    buttons->addStretch(1);
    btOpenFleet = new QPushButton(this);
    btOpenFleet->setObjectName(QStringLiteral("btOpenFleet"));
    btClose = new QPushButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addWidget(btOpenFleet);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);
    setTabOrder(btRetryFailed, btOpenFleet);
    setTabOrder(btOpenFleet, btClose);

    connect(btOpenFleet, &QPushButton::clicked, this, [this] {
        close();
        if (OnOpenFleet) {
            OnOpenFleet();
        }
    });
    connect(btRetryFailed, &QPushButton::clicked, this, [this] {
        close();
        if (OnRetryFailed) {
            OnRetryFailed();
        }
    });
    connect(btClose, &QPushButton::clicked, this, &QWidget::close);
}

bool TfrmBatchDone::AllVerified(const TBatchSummary& summary)
{
    return summary.Count(TUploadResult::Verified) == summary.Total();
}

void TfrmBatchDone::SetRetryable(bool retryable)
{
    btRetryFailed->setEnabled(retryable);
}

void TfrmBatchDone::ShowSummary(const TBatchSummary& summary, const QWidget* beside, std::size_t retried,
                                bool retryable)
{
    setWindowTitle(Q(lFleetBatchDoneTitle));
    btOpenFleet->setText(Q(lFleetOpen));
    btOpenFleet->setAccessibleName(Q(lFleetOpen));
    btClose->setText(Q(lFleetClose));
    btClose->setAccessibleName(Q(lFleetClose));
    lbSummary->setText(Q(summary.Text()));
    lbSummary->setAccessibleName(Q(lFleetSummary));
    // Said only when some needed it; the summary line stays as it is.
    lbRetried->setText(retried > 0 ? Q(FillText(lFleetRetried, {std::to_string(retried)})) : QString());
    lbRetried->setVisible(retried > 0);
    btRetryFailed->setText(Q(lFleetRetryFailed));
    btRetryFailed->setAccessibleName(Q(lFleetRetryFailed));
    SetRetryable(retryable);
    imgResult->setPixmap(
        FleetIcon(AllVerified(summary) ? TFleetCategory::Verified : TFleetCategory::Mismatch).pixmap(24, 24));
    adjustSize();
    btOpenFleet->setFocus(Qt::OtherFocusReason);

    QScreen* screen = beside ? beside->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen && beside) {
        move(PlaceBeside(beside->frameGeometry(), frameGeometry().size(), screen->availableGeometry()));
    }
    show();
    raise();
}

QPoint TfrmBatchDone::PlaceBeside(const QRect& frame, const QSize& size, const QRect& screen)
{
    // QRect::right() would be one pixel less than this. Example: a frame at (100, 100) of 800 x
    // 600 and a box of 360 x 120 give right = 900 and bottom = 700. On a screen 1920 wide, 900 + 8
    // + 360 fits and the box goes to (908, 100). On one 1200 wide neither side has room, so it
    // goes to (532, 572).
    const int right = frame.x() + frame.width();   // just past the frame
    const int bottom = frame.y() + frame.height(); // just below it
    QPoint at;
    if (right + kGap + size.width() <= screen.x() + screen.width()) {
        at = QPoint(right + kGap, frame.y());
    } else if (frame.x() - kGap - size.width() >= screen.x()) {
        at = QPoint(frame.x() - kGap - size.width(), frame.y());
    } else {
        at = QPoint(right - kGap - size.width(), bottom - kGap - size.height());
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A box larger than the screen thus starts at the screen's left or top edge.
    at.setX(std::clamp(at.x(), screen.x(), std::max(screen.x(), screen.x() + screen.width() - size.width())));
    at.setY(std::clamp(at.y(), screen.y(), std::max(screen.y(), screen.y() + screen.height() - size.height())));
    return at;
}

void TfrmBatchDone::keyPressEvent(QKeyEvent* event)
{
    if (!HandleWindowKeys(this, event)) {
        QWidget::keyPressEvent(event);
    }
}
