#pragma once
// The network adapter dialog: the operator picks the local IPv4 address (and
// so the adapter) the program talks to the interfaces through. "0.0.0.0"
// stands for every local address.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QHostAddress;
class QLabel;
class QPushButton;

// True for exactly four dot-separated decimal parts, each 0..255, and
// nothing else.
bool IsIPv4Text(const QString& text);

// Refills l: "0.0.0.0" first when add0000, then the text of every local IPv4
// address of the machine's adapters in the network stack's order (loopback
// and IPv6 left out, duplicates kept). Never fails: when the stack's address
// list cannot be read, l holds only what was added before.
void FillListWithNetworkAdapters(QStringList& l, bool add0000);

// The same over a given address list (in that order), for a caller that
// already has the machine's addresses.
void FillListWithAddresses(QStringList& l, bool add0000, const QList<QHostAddress>& addresses);

class TfrmNetworkAdapter : public QDialog {
    Q_OBJECT

public:
    explicit TfrmNetworkAdapter(QWidget* parent = nullptr);

    // Preselects currentIP (or the first row when it is not listed), shows
    // the dialog modally and gives the text of the row selected when it closes.
    QString SelectNetworkAdapter(const QString& currentIP);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lbNetworks = nullptr;
    QComboBox* cbIPs = nullptr;
    QPushButton* btOK = nullptr;

    void FormCreate();
};
