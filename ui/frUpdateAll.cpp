#include "ui/frUpdateAll.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "link/uploadRecord.h"
#include "fleet/updatePlan.h"
#include "texts/language.h"
#include "ui/styleKorvaneDark.h"
#include "ui/uiDialogs.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives the text for one skipped row. An entry without a reason is worded as busy, and NotChosen,
// which the constructor filters out beforehand, would end at the same text.
std::string SkipReason(const TPlanEntry& entry)
{
    switch (entry.Skip.value_or(TPlanSkip::Busy)) {
    case TPlanSkip::NoFirmware:
        return lSkipNoFirmware;
    case TPlanSkip::AlreadyCurrent:
        return FillText(lSkipAlreadyCurrent, {entry.CurrentVersion});
    case TPlanSkip::Newer:
        return FillText(lSkipNewer, {entry.CurrentVersion});
    case TPlanSkip::NotChosen: // not in a batch of every outdated interface
    case TPlanSkip::Busy:
        break;
    }
    return lSkipBusy;
}

} // namespace

TfrmUpdateAll::TfrmUpdateAll(const TUpdatePlan& plan, QWidget* parent, const std::string& title)
    : QDialog(parent, DialogWindowFlags())
{
    InitUiResources();
    setObjectName(QStringLiteral("frmUpdateAll"));
    setFixedSize(560, 360);
    setFont(DefaultFont());
    QFont bold = DefaultFont();
    bold.setBold(true);

    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    lbCount->setGeometry(12, 10, 536, 18);
    lbCount->setTextFormat(Qt::PlainText);
    lbCount->setFont(bold);

    lbVersions = new QLabel(this);
    lbVersions->setObjectName(QStringLiteral("lbVersions"));
    lbVersions->setGeometry(24, 30, 524, 34);
    lbVersions->setTextFormat(Qt::PlainText);
    lbVersions->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lbSkipped = new QLabel(this);
    lbSkipped->setObjectName(QStringLiteral("lbSkipped"));
    // Two lines: the counts per reason are long in Portuguese.
    lbSkipped->setGeometry(12, 66, 536, 32);
    lbSkipped->setTextFormat(Qt::PlainText);
    lbSkipped->setWordWrap(true);
    lbSkipped->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    memList = new QPlainTextEdit(this);
    memList->setObjectName(QStringLiteral("memList"));
    memList->setGeometry(12, 100, 536, 212);
    memList->setReadOnly(true);
    memList->setFont(LogFont());
    // A long reason wraps: every row is read whole, without scrolling sideways.
    memList->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memList->setFocusPolicy(Qt::NoFocus);

    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(134, 324, 161, 24);
    btOK->setFont(DialogButtonFont());
    btOK->setIcon(QIcon(QStringLiteral(":/images/tick.png")));
    btOK->setIconSize(QSize(16, 16));
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(305, 324, 121, 24);
    btCancel->setFont(DialogButtonFont());
    btCancel->setAutoDefault(false);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(Q(title.empty() ? lUpdateAllTitle : title));
    btOK->setText(Q(lStartUpload));
    btCancel->setText(Q(lCancel));

    const std::vector<TPlanEntry>& updates = plan.Updates();
    lbCount->setText(Q(FillText(lUpdateAllCount, {std::to_string(updates.size())})));

    // One line per model and version, in the order of the panels.
    std::vector<std::pair<std::pair<std::uint8_t, std::string>, int>> groups;
    for (const TPlanEntry& entry : updates) {
        const auto key = std::make_pair(entry.Model, entry.Version);
        auto it = groups.begin();
        while (it != groups.end() && it->first != key) {
            ++it;
        }
        if (it == groups.end()) {
            groups.push_back({key, 1});
        } else {
            ++it->second;
        }
    }
    QStringList versions;
    for (const auto& [key, count] : groups) {
        versions << Q(FillText(lUpdateAllToVersion, {ModelText(key.first), std::to_string(count), key.second}));
    }
    lbVersions->setText(versions.join(QLatin1Char('\n')));

    // The interfaces left out of those chosen (a plan by pairs also holds
    // every one not chosen, which is not listed).
    std::vector<TPlanEntry> skipped;
    for (const TPlanEntry& entry : plan.Skipped()) {
        if (entry.Skip != TPlanSkip::NotChosen) {
            skipped.push_back(entry);
        }
    }
    std::string skippedText =
        FillText(lUpdateAllSkipped,
                 {std::to_string(skipped.size()), std::to_string(plan.SkippedFor(TPlanSkip::NoFirmware)),
                  std::to_string(plan.SkippedFor(TPlanSkip::AlreadyCurrent)),
                  std::to_string(plan.SkippedFor(TPlanSkip::Busy)), std::to_string(plan.SkippedFor(TPlanSkip::Newer))});
    if (!plan.NotFound().empty()) {
        skippedText += "; " + FillText(lSkipGoneCount, {std::to_string(plan.NotFound().size())});
    }
    lbSkipped->setText(Q(skippedText));

    QStringList rows;
    for (const TPlanEntry& entry : updates) {
        // One still waiting for its lock starts once it comes.
        rows << Q(FillText(entry.WaitingLock ? lUpdateAllWaitingRow : lUpdateAllRow,
                           {ModelText(entry.Model), entry.ID, entry.IP, entry.CurrentVersion, entry.Version}));
    }
    // The local files of the listed interfaces' models whose version
    // characters are no version: a batch never sends them.
    std::vector<TPlanNotVersion> notVersions;
    for (const TPlanNotVersion& file : plan.NotVersions()) {
        const auto listed = [&file](const TPlanEntry& entry) { return entry.Model == file.Model; };
        if (std::any_of(updates.begin(), updates.end(), listed) ||
            std::any_of(skipped.begin(), skipped.end(), listed)) {
            notVersions.push_back(file);
        }
    }
    if (!skipped.empty() || !plan.NotFound().empty() || !notVersions.empty()) {
        rows << QString();
        for (const TPlanEntry& entry : skipped) {
            rows << Q(FillText(lUpdateAllSkipRow, {ModelText(entry.Model), entry.ID, entry.IP, SkipReason(entry)}));
        }
        // A chosen interface ("IP ID") that has left the list.
        for (const std::string& target : plan.NotFound()) {
            const std::size_t space = target.rfind(' ');
            const std::string ip = space == std::string::npos ? target : target.substr(0, space);
            const std::string id = space == std::string::npos ? std::string() : target.substr(space + 1);
            rows << Q("(" + id + ") IP:" + ip + "   " + lSkipGone);
        }
        for (const TPlanNotVersion& file : notVersions) {
            rows << Q(FillText(lUpdateAllNotVersionRow, {ModelText(file.Model), file.Version}));
        }
    }
    memList->setPlainText(rows.join(QLatin1Char('\n')));
}

bool TfrmUpdateAll::Confirm()
{
    return RunModal(*this) == QDialog::Accepted;
}

void TfrmUpdateAll::showEvent(QShowEvent* event)
{
    CenterOnScreen(this);
    QDialog::showEvent(event);
}
