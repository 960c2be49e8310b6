#pragma once
// The small box that tells of the end of a batch while the Fleet window is
// closed: the batch's summary and a button that opens the Fleet window
// (which then shows the summary and the failures first). It is not modal and
// does not take the keyboard from the window the operator works in; it is
// placed beside the main window where the screen has room, so that it
// covers nothing of it. Esc or "Close" closes it. Its look is the success
// one only when every interface of the batch is verified. After a batch
// that retried interfaces it says how many; "Retry failed" (enabled while
// the batch has results another attempt may change and no batch runs) closes
// it and has them tried again.

#include <cstddef>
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
    // beside; retried: the interfaces that needed a retry; retryable:
    // "Retry failed" enabled.
    void ShowSummary(const TBatchSummary& summary, const QWidget* beside, std::size_t retried = 0,
                     bool retryable = false);
    // Enables "Retry failed" (or not).
    void SetRetryable(bool retryable);

    // True when every interface of the batch summed up is verified: the
    // success look (of this box and of the Fleet window's summary).
    static bool AllVerified(const TBatchSummary& summary);

    // "Fleet...": the box closes, then this is called.
    std::function<void()> OnOpenFleet;
    // "Retry failed": the box closes, then this is called.
    std::function<void()> OnRetryFailed;

    // Where a box of size goes beside a window whose frame is frame, on a
    // screen whose free area is screen: right of it, else left of it, else
    // over its bottom right corner; always inside screen.
    static QPoint PlaceBeside(const QRect& frame, const QSize& size, const QRect& screen);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* imgResult = nullptr;
    QLabel* lbSummary = nullptr;
    QLabel* lbRetried = nullptr;
    QPushButton* btRetryFailed = nullptr;
    QPushButton* btOpenFleet = nullptr;
    QPushButton* btClose = nullptr;
};
