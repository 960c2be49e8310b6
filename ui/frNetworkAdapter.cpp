#include "ui/frNetworkAdapter.h"

#include <exception>

#include <QComboBox>
#include <QHostAddress>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>

#include "texts/language.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

bool IsIPv4Text(const QString& text)
{
    // Empty parts are kept by the split, so "1..2.3" still gives four parts and fails on the empty
    // one below, while "1.2.3.4." gives five and fails here.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) {
            return false;
        }
        // At most three digits get this far, so value cannot exceed 999 or overflow. For "256" it
        // goes 2, 25, 256 and is refused; "001" passes as 1.
        int value = 0;
        for (const QChar c : part) {
            // The plain range check also refuses signs, spaces and the digits of other scripts,
            // which QChar::isDigit would accept.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) {
            return false;
        }
    }
    return true;
}

void FillListWithAddresses(QStringList& l, bool add0000, const QList<QHostAddress>& addresses)
{
    l.clear();
    if (add0000) {
        l.append(QStringLiteral("0.0.0.0"));
    }
    for (const QHostAddress& address : addresses) {
        // Loopback is tested here too because a caller may pass its own address list, without the
        // interface check of FillListWithNetworkAdapters.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) {
            continue;
        }
        const QString text = address.toString();
        if (IsIPv4Text(text)) {
            l.append(text);
        }
    }
}

void FillListWithNetworkAdapters(QStringList& l, bool add0000)
{
    QList<QHostAddress> addresses;
    try {
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& networkInterface : interfaces) {
            if (networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
                continue;
            }
            for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
                addresses.append(entry.ip());
            }
        }
    } catch (const std::exception&) {
        addresses.clear(); // the list stays with what was added before the stack's addresses
    }
    FillListWithAddresses(l, add0000, addresses);
}

TfrmNetworkAdapter::TfrmNetworkAdapter(QWidget* parent)
    : QDialog(parent, DialogWindowFlags())
{
    InitUiResources();
    setObjectName(QStringLiteral("frmNetworkAdapter"));
    setFixedSize(388, 137);

    lbNetworks = new QLabel(this);
    lbNetworks->setObjectName(QStringLiteral("lbNetworks"));
    lbNetworks->setGeometry(11, 20, 366, 38);
    lbNetworks->setWordWrap(true);
    lbNetworks->setTextFormat(Qt::PlainText);
    lbNetworks->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cbIPs = new QComboBox(this);
    cbIPs->setObjectName(QStringLiteral("cbIPs"));
    cbIPs->setEditable(false);
    cbIPs->move(8, 64);
    cbIPs->resize(372, cbIPs->sizeHint().height());

    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(139, 105, 121, 24);
    btOK->setFont(DialogButtonFont());
    btOK->setIcon(QIcon(QStringLiteral(":/images/tick.png")));
    btOK->setIconSize(QSize(16, 16));
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TfrmNetworkAdapter::FormCreate()
{
    setWindowTitle(QString::fromStdString(lbtNetworkAdapter));
    lbNetworks->setText(QString::fromStdString(lNetworks));
    btOK->setText(QString::fromStdString(lOk));
    QStringList rows;
    FillListWithNetworkAdapters(rows, true);
    cbIPs->clear();
    cbIPs->addItems(rows);
}

QString TfrmNetworkAdapter::SelectNetworkAdapter(const QString& currentIP)
{
    const int row = cbIPs->findText(currentIP, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cbIPs->setCurrentIndex(row >= 0 ? row : 0);
    RunModal(*this);
    return cbIPs->currentText();
}

void TfrmNetworkAdapter::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event here keeps it from QDialog, whose own handling of Escape would close
        // the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmNetworkAdapter::showEvent(QShowEvent* event)
{
    CenterOnScreen(this);
    QDialog::showEvent(event);
}
