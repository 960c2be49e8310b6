#include "ui/uiDialogs.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

Qt::WindowFlags DialogWindowFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

void ShowErrorBox(QWidget* window, const std::exception& e)
{
    QMessageBox::critical(window, window->windowTitle(), QString::fromStdString(e.what()));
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
    box.exec();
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
