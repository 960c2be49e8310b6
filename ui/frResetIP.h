#pragma once
// The IP reset dialog: a warning and one check box. While the box is ticked
// the discovery broadcasts ask every interface to take 192.168.0.30 /
// 255.255.255.0 (wpResetIPTo30). Its one button reads "Cancel" and closes
// it; Enter and Escape press it. The opener clears the flag after it closes.

#include <cstddef>

#include <QCheckBox>
#include <QDialog>

class QLabel;
class QPushButton;

// A check box whose caption wraps at word boundaries inside the box's width;
// a click anywhere on it toggles it.
class TWrapCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit TWrapCheckBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect IndicatorRect() const;
};

class TfrmResetIP : public QDialog {
    Q_OBJECT

public:
    explicit TfrmResetIP(QWidget* parent = nullptr);

    // Sets wpResetIPTo30 to the tick of the box. With more than one
    // interface on the network, ticking it asks first (they would all take
    // the same address); Stop leaves the box and the flag off.
    void ckIP30Click();
    // How many interfaces are on the network now (the confirmation says so).
    void SetInterfaceCount(std::size_t count) { FInterfaceCount = count; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::size_t FInterfaceCount = 0;
    QLabel* lbResetIP = nullptr;
    TWrapCheckBox* ckIP30 = nullptr;
    QPushButton* btOK = nullptr;

    void FormCreate();
};
