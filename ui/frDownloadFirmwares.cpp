#include "ui/frDownloadFirmwares.h"

#include <exception>

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>

#include "link/logMain.h"
#include "store/firmwareDownload.h"
#include "texts/language.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

TfrmDownloadFirmwares::TfrmDownloadFirmwares(THttpClient& httpClient, const TFirmwareServer& server, QWidget* parent)
    : QDialog(parent, DialogWindowFlags())
    , http(httpClient)
    , FServer(server)
{
    setObjectName(QStringLiteral("frmDownloadFirmwares"));
    setFixedSize(530, 510);
    setFont(DefaultFont());

    memLog = new QPlainTextEdit(this);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setGeometry(0, 0, 530, 465);
    memLog->setFont(LogFont());
    memLog->setReadOnly(true);
    ApplyKorvaneDarkSheet(memLog);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A long line (an error with its addresses) wraps, also inside an
    // address: the log has no horizontal scroll bar.
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(211, 479, 121, 24);
    btOK->setFont(DialogButtonFont());
    btOK->setIcon(QIcon(QStringLiteral(":/images/tick.png")));
    btOK->setIconSize(QSize(16, 16));
    btOK->setDefault(true);
    btOK->setEnabled(false);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

    tmrStart = new QTimer(this);
    tmrStart->setObjectName(QStringLiteral("tmrStart"));
    tmrStart->setInterval(200);
    tmrStart->setSingleShot(true);
    connect(tmrStart, &QTimer::timeout, this, &TfrmDownloadFirmwares::tmrStartTimer);
}

void TfrmDownloadFirmwares::Download()
{
    setWindowTitle(QString::fromStdString(lbtDownloadFirmwares));
    btOK->setText(QString::fromStdString(lOk));
    tmrStart->start();
    RunModal(*this);
}

void TfrmDownloadFirmwares::tmrStartTimer()
{
    try {
        DownloadProcess();
    } catch (const std::exception& e) {
        // Only a failing log can get here; leave the dialog closable.
        btOK->setEnabled(true);
        LogMain(e.what());
    }
}

void TfrmDownloadFirmwares::DownloadProcess()
{
    tmrStart->stop();
    FTotalDownloadedFiles = 0;

    // The device link stands still from the first request to the last one,
    // whatever happens in between; OK is enabled at the end in any case.
    struct TEnd {
        TfrmDownloadFirmwares& form;
        ~TEnd()
        {
            form.btOK->setEnabled(true);
            if (form.OnResume) {
                try {
                    form.OnResume();
                } catch (const std::exception& e) {
                    LogMain(e.what());
                }
            }
        }
    };
    if (OnHold) {
        OnHold();
    }
    const TEnd end{*this};
    TFirmwareDownload download(http, FServer, [this](const std::string& line) { Log(line); });
    // The program told to end: no further request.
    download.SetStop([] { return DialogsEnded(); });
    FTotalDownloadedFiles = download.DownloadProcess();
}

void TfrmDownloadFirmwares::Log(const std::string& s)
{
    memLog->appendPlainText(QString::fromStdString(s));
    memLog->moveCursor(QTextCursor::End);
    memLog->verticalScrollBar()->setValue(memLog->verticalScrollBar()->maximum());
    // Paints at once; an ordinary update would wait for the event loop, which this thread may not
    // reach until the download returns.
    memLog->repaint();
    LogCopy(s);
}

void TfrmDownloadFirmwares::reject()
{
    // No cancel: only OK closes the dialog, once the download has ended.
}

void TfrmDownloadFirmwares::keyPressEvent(QKeyEvent* event)
{
    // QDialog would turn Escape into reject(); the key is consumed here instead. Other keys keep
    // their usual meaning in a dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmDownloadFirmwares::showEvent(QShowEvent* event)
{
    // Before the dialog is shown its frame is not known: centred then, the
    // frame would be placed where the client area belongs, lower by the
    // height of the title bar under Windows.
    CenterOnScreen(this);
    QDialog::showEvent(event);
}

void TfrmDownloadFirmwares::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
