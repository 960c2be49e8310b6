#include "ui/uiDialogs.h"

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace {

// The dialogs open under RunModal, the outermost first.
std::vector<QPointer<QDialog>>& OpenDialogs()
{
    static std::vector<QPointer<QDialog>> open;
    return open;
}

bool gDialogsEnded = false;

} // namespace

int RunModal(QDialog& dialog)
{
    if (gDialogsEnded) {
        return QDialog::Rejected;
    }
    std::vector<QPointer<QDialog>>& open = OpenDialogs();
    open.emplace_back(&dialog);
    const int result = dialog.exec();
    std::erase_if(open, [&dialog](const QPointer<QDialog>& entry) { return entry.isNull() || entry == &dialog; });
    return gDialogsEnded ? int(QDialog::Rejected) : result;
}

void EndDialogs()
{
    gDialogsEnded = true;
    // done() hides a dialog and ends its loop, whatever the dialog does with
    // reject() and its close event (the download dialog refuses both).
    const std::vector<QPointer<QDialog>> open = OpenDialogs();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it && (*it)->isVisible()) {
            (*it)->done(QDialog::Rejected);
        }
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isModal() && dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
        }
    }
}

bool DialogsEnded()
{
    return gDialogsEnded;
}

void ReopenDialogs()
{
    gDialogsEnded = false;
}

void ShowCriticalBox(QWidget* parent, const QString& title, const QString& text)
{
    // As QMessageBox::critical builds it: OK, the default.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent);
    box.setDefaultButton(box.addButton(QMessageBox::Ok));
    RunModal(box);
}

Qt::WindowFlags DialogWindowFlags()
{
    // CustomizeWindowHint drops the default title-bar hints, so a title is asked for but no close
    // button.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

void ShowErrorBox(QWidget* window, const std::exception& e)
{
    ShowCriticalBox(window, window->windowTitle(), QString::fromStdString(e.what()));
}

void CenterOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    QRect frame = window->frameGeometry();
    // Centres the whole frame, title bar included, in the area the taskbar leaves free.
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

bool AskTwoWay(QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no,
               const TTwoWayNames& names)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent, DialogWindowFlags());
    box.setObjectName(names.Box);
    QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    yesButton->setObjectName(names.Yes);
    QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
    noButton->setObjectName(names.No);
    box.setDefaultButton(yesButton);
    box.setEscapeButton(noButton);
    // Closed by the end of the program, no button was pressed: no.
    RunModal(box);
    return box.clickedButton() == yesButton;
}

bool HandleWindowKeys(QWidget* window, QKeyEvent* event)
{
    if (event->modifiers() != Qt::NoModifier) {
        return false;
    }
    if (event->key() == Qt::Key_Escape) {
        window->close();
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(window->focusWidget())) {
            button->animateClick();
            return true;
        }
    }
    return false;
}
