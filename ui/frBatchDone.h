#pragma once
// The small box that tells of the end of a batch while the Fleet window is
// closed: the batch's summary and a button that opens the Fleet window
// (which then shows the summary and the failures first). It is not modal and
// does not take the keyboard from the window the operator works in; it is
// placed beside the main window where the screen has room, so that it
// covers nothing of it. Esc or "Close" closes it.

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;
class TBatchSummary;

class TfrmBatchDone : public QWidget {
    Q_OBJECT

public:
    explicit TfrmBatchDone(QWidget* parent = nullptr);

    // Shows summary (in the language loaded now) beside the window
    // beside.
    void ShowSummary(const TBatchSummary& summary, const QWidget* beside);

    // "Fleet...": the box closes, then this is called.
    std::function<void()> OnOpenFleet;

    // Where a box of size goes beside a window whose frame is frame, on a
    // screen whose free area is screen: right of it, else left of it, else
    // over its bottom right corner; always inside screen.
    static QPoint PlaceBeside(const QRect& frame, const QSize& size, const QRect& screen);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* imgResult = nullptr;
    QLabel* lbSummary = nullptr;
    QPushButton* btOpenFleet = nullptr;
    QPushButton* btClose = nullptr;
};
