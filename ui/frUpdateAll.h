#pragma once
// The confirmation of "Update all outdated": how many interfaces a batch
// will update and to which versions, each of them, and how many it leaves
// out and why (no firmware file, already current, newer than the local files,
// busy), from the batch's plan. "Start update" (the default button: Enter)
// confirms; "Cancel" and Escape close it without starting anything. The same
// confirmation serves a batch of interfaces chosen by the operator (a plan by
// pairs): the interfaces not chosen are not listed, and those chosen that are
// no longer in the device list are (not in the list now). An interface
// still waiting for its lock (a plan that joins them) is listed among the
// updates as such; the local files of the listed models whose version is no
// version are listed with what is left out.

#include <string>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TUpdatePlan;

class TfrmUpdateAll : public QDialog {
    Q_OBJECT

public:
    // Fills the texts from plan in the current language; the plan is not
    // kept. title: the caption; empty for "Update all outdated".
    explicit TfrmUpdateAll(const TUpdatePlan& plan, QWidget* parent = nullptr, const std::string& title = {});

    // Shows the dialog modally; true when the operator confirmed.
    bool Confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lbCount = nullptr;
    QLabel* lbVersions = nullptr;
    QLabel* lbSkipped = nullptr;
    QPlainTextEdit* memList = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
};
