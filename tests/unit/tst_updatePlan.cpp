// The plan of a batch update: which devices are updated to which version and
// file, which are left out and why, for each way of choosing; and the version
// order shared with the device panels.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <QStringList>
#include <QtTest>

#include "store/firmwareManager.h"
#include "fleet/updatePlan.h"
#include "tests/support/fakeUdpEndpoint.h"
#include "tests/support/globalState.h"
#include "texts/utf8.h"
#include "tests/support/logRecorder.h"
#include "tests/support/tempFirmwareFolder.h"

namespace {

// A braced list cannot be streamed into a data row, and the value must have the exact type of its
// column, so this builds the QStringList first.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}

void Touch(const std::filesystem::path& path)
{
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a plan looks for it. The plan tests tell files apart by name; the content is the same
    // in all of them.
    std::ofstream(path) << "L1\n";
}

QStringList Texts(const std::vector<std::string>& list)
{
    QStringList out;
    for (const std::string& s : list) {
        out.append(QString::fromStdString(s));
    }
    return out;
}

// "IP version" of each update, "IP reason" of each device left out.
QStringList Updates(const TUpdatePlan& plan)
{
    // The plan's own order is kept, so comparing these lists also checks that entries follow the
    // order of the device list.
    QStringList out;
    for (const TPlanEntry& e : plan.Updates()) {
        out.append(QString::fromStdString(e.IP + " " + e.Version));
    }
    return out;
}

QStringList Skipped(const TUpdatePlan& plan)
{
    QStringList out;
    for (const TPlanEntry& e : plan.Skipped()) {
        // Skip is optional and is dereferenced unchecked, which relies on each entry of Skipped()
        // carrying a reason. Entries of Updates() have none, so this must not be used on them.
        out.append(QString::fromStdString(e.IP + " " + std::string(PlanSkipWord(*e.Skip))));
    }
    return out;
}

// Six interfaces in the list, and firmware files for MIRAVO ONE only
// (versions 07, 10, 12):
//   .11 ONE 10 ready    .12 ONE 12 ready    .13 TWO 14 ready
//   .14 ONE 07 locking  .15 ONE XX ready    .16 ONE 10 uploading
struct TPlanFixture {
    // Members are built from top to bottom and destroyed in reverse. udp has to stand before
    // devices, which is constructed with it, and globals comes first so that it is the last to go.
    TGlobalStateReset globals;
    TTempFirmwareFolder folder;
    TFakeUdpEndpoint udp;
    TKorvaneDevices devices{udp};
    TLogRecorder log;

    TPlanFixture()
    {
        // Created out of version order, with 12 in the middle, so taking the first or the last
        // file made would not offer the newest.
        for (const char* name : {"miravoone_07.zrn", "miravoone_12.zrn", "miravoone_10.zrn"}) {
            Touch(folder.Folder() / name);
        }
        Add("198.51.100.11", 0x0A, "10", 0, ldIsLockedUserMusTtart);
        Add("198.51.100.12", 0x0B, "12", 0, ldIsLockedUserMusTtart);
        Add("198.51.100.13", 0x0C, "14", 1, ldIsLockedUserMusTtart);
        Add("198.51.100.14", 0x0D, "07", 0, ldWaitLocked);
        Add("198.51.100.15", 0x0E, "XX", 0, ldIsLockedUserMusTtart);
        Add("198.51.100.16", 0x0F, "10", 0, ldWaitNext);
        log.lines.clear(); // the discovery lines
    }

    // ID b 00 00 b (0B00000B for b = 0x0B).
    void Add(const std::string& ip, std::uint8_t b, const std::string& version, std::uint8_t model,
             TKorvaneDeviceSM state)
    {
        devices.CreateNew(ip, TIdBytes{b, 0, 0, b}, version, model);
        // A new device goes to the end of the list, so the last index is the one just created. Its
        // state is set by hand, since no real exchange brings it there.
        devices.Items(devices.Count() - 1).SeTtate(state);
    }
};

} // namespace

class TestUpdatePlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choices_data();
    void choices();
    void models_data();
    void models();
    void versionOrder_data();
    void versionOrder();
    void entryDetails();
    void noFirmwareFolder();
    void sortedVersions_data();
    void sortedVersions();
    void offeredVersion();
};

void TestUpdatePlan::choices_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("requireReady");
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("notFound");

    // The modes travel as int, which needs no metatype declaration; choices() casts them back.
    const int all = int(TPlanChoice::TMode::AllOutdated);
    const int byIP = int(TPlanChoice::TMode::ByIP);
    const int byID = int(TPlanChoice::TMode::ByID);
    // The newest file is 12. XX at .15 counts as outdated, .12 already has it, .13 is of a model
    // without files, and .14 and .16 are older but not ready.
    QTest::newRow("all outdated") << all << QStringList() << QString() << true
                                  << L({"198.51.100.11 12", "198.51.100.15 12"})
                                  << L({"198.51.100.12 already-current", "198.51.100.13 no-firmware",
                                        "198.51.100.14 busy", "198.51.100.16 busy"})
                                  << QStringList();
    // An address asked for twice and not in the list is reported once. The .14 and .16 that were
    // not asked for read not-chosen although they are busy: the choice is judged before the state.
    QTest::newRow("by IP") << byIP << L({"198.51.100.11", "198.51.100.13", "198.51.100.99", "198.51.100.99"})
                           << QString() << true << L({"198.51.100.11 12"})
                           << L({"198.51.100.12 not-chosen", "198.51.100.13 no-firmware", "198.51.100.14 not-chosen",
                                 "198.51.100.15 not-chosen", "198.51.100.16 not-chosen"})
                           << L({"198.51.100.99"});
    // IDs match in either letter case: 0e00000e finds 0E00000E at .15. Being named does not force
    // an update, so .12 is still left out as already current.
    QTest::newRow("by ID, either case") << byID << L({"0e00000e", "0B00000B", "12345678"}) << QString() << true
                                        << L({"198.51.100.15 12"})
                                        << L({"198.51.100.11 not-chosen", "198.51.100.12 already-current",
                                              "198.51.100.13 not-chosen", "198.51.100.14 not-chosen",
                                              "198.51.100.16 not-chosen"})
                                        << L({"12345678"});
    QTest::newRow("by pair: both must match")
        << int(TPlanChoice::TMode::ByPair)
        << L({"198.51.100.11 0a00000a", "198.51.100.12 0C00000C", "198.51.100.15 0E00000E"}) << QString() << true
        << L({"198.51.100.11 12", "198.51.100.15 12"})
        << L({"198.51.100.12 not-chosen", "198.51.100.13 not-chosen", "198.51.100.14 not-chosen",
              "198.51.100.16 not-chosen"})
        << L({"198.51.100.12 0C00000C"});
    QTest::newRow("IP text compared exactly")
        << byIP << L({"198.51.100.011", " 198.51.100.11"}) << QString() << true << QStringList()
        << L({"198.51.100.11 not-chosen", "198.51.100.12 not-chosen", "198.51.100.13 not-chosen",
              "198.51.100.14 not-chosen", "198.51.100.15 not-chosen", "198.51.100.16 not-chosen"})
        << L({"198.51.100.011", " 198.51.100.11"});
    // An interface on a newer version than the one forced is not brought
    // down to it.
    QTest::newRow("forced older version")
        << all << QStringList() << "10" << true << L({"198.51.100.15 10"})
        << L({"198.51.100.11 already-current", "198.51.100.12 newer", "198.51.100.13 no-firmware", "198.51.100.14 busy",
              "198.51.100.16 already-current"})
        << QStringList();
    // No-firmware outranks the state: .14 and .16 are busy, yet the missing file is the reason
    // given. In the row above, .16 is busy as well but reads already-current, so the version is
    // also judged before the state.
    QTest::newRow("forced version without a file")
        << all << QStringList() << "13" << true << QStringList()
        << L({"198.51.100.11 no-firmware", "198.51.100.12 no-firmware", "198.51.100.13 no-firmware",
              "198.51.100.14 no-firmware", "198.51.100.15 no-firmware", "198.51.100.16 no-firmware"})
        << QStringList();
    // Without the readiness check .14 and .16 join the updates. The other reasons still hold, so
    // .12 and .13 stay out.
    QTest::newRow("state left out") << all << QStringList() << QString() << false
                                    << L({"198.51.100.11 12", "198.51.100.14 12", "198.51.100.15 12",
                                          "198.51.100.16 12"})
                                    << L({"198.51.100.12 already-current", "198.51.100.13 no-firmware"})
                                    << QStringList();
}

void TestUpdatePlan::choices()
{
    QFETCH(int, mode);
    QFETCH(QStringList, targets);
    QFETCH(QString, version);
    QFETCH(bool, requireReady);
    QFETCH(QStringList, updates);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, notFound);
    TPlanFixture f;
    QVERIFY(f.folder.IsValid());
    TPlanChoice choice;
    choice.Mode = static_cast<TPlanChoice::TMode>(mode);
    for (const QString& t : targets) {
        choice.Targets.push_back(t.toStdString());
    }
    choice.Version = version.toStdString();
    choice.RequireReady = requireReady;
    const TUpdatePlan plan(f.devices, choice);
    QCOMPARE(Updates(plan), updates);
    QCOMPARE(Skipped(plan), skipped);
    QCOMPARE(Texts(plan.NotFound()), notFound);
    std::size_t counted = 0;
    // Each count is checked against the expected texts, and the sum against the whole list. A
    // reason missing from this loop would leave the sum short if an entry carried it.
    for (TPlanSkip reason :
         {TPlanSkip::NotChosen, TPlanSkip::NoFirmware, TPlanSkip::AlreadyCurrent, TPlanSkip::Busy, TPlanSkip::Newer}) {
        counted += plan.SkippedFor(reason);
        // filter() matches parts of a string, which works because none of the five words occurs
        // inside another or in an IP address.
        QCOMPARE(
            plan.SkippedFor(reason),
            std::size_t(
                skipped.filter(QString::fromLatin1(PlanSkipWord(reason).data(), qsizetype(PlanSkipWord(reason).size())))
                    .size()));
    }
    QCOMPARE(counted, plan.Skipped().size());
    // Making a plan writes nothing to the log as long as the firmware folder can be read.
    QVERIFY(f.log.lines.empty());
}

// Only the models chosen: the others are not chosen, whatever their state;
// the ways of choosing by address or ID still apply.
void TestUpdatePlan::models_data()
{
    QTest::addColumn<QList<int>>("models");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("MIRAVO ONE") << QList<int>{0} << QStringList() << L({"198.51.100.11 12", "198.51.100.15 12"})
                                << L({"198.51.100.12 already-current", "198.51.100.13 not-chosen", "198.51.100.14 busy",
                                      "198.51.100.16 busy"});
    QTest::newRow("MIRAVO TWO, without a file")
        << QList<int>{1} << QStringList() << QStringList()
        << L({"198.51.100.11 not-chosen", "198.51.100.12 not-chosen", "198.51.100.13 no-firmware",
              "198.51.100.14 not-chosen", "198.51.100.15 not-chosen", "198.51.100.16 not-chosen"});
    QTest::newRow("both") << QList<int>{1, 0} << QStringList() << L({"198.51.100.11 12", "198.51.100.15 12"})
                          << L({"198.51.100.12 already-current", "198.51.100.13 no-firmware", "198.51.100.14 busy",
                                "198.51.100.16 busy"});
    QTest::newRow("with IPs") << QList<int>{1} << L({"198.51.100.11", "198.51.100.13"}) << QStringList()
                              << L({"198.51.100.11 not-chosen", "198.51.100.12 not-chosen", "198.51.100.13 no-firmware",
                                    "198.51.100.14 not-chosen", "198.51.100.15 not-chosen",
                                    "198.51.100.16 not-chosen"});
}

void TestUpdatePlan::models()
{
    QFETCH(QList<int>, models);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, updates);
    QFETCH(QStringList, skipped);
    TPlanFixture f;
    QVERIFY(f.folder.IsValid());
    TPlanChoice choice;
    for (int m : models) {
        choice.Models.push_back(static_cast<std::uint8_t>(m));
    }
    if (!targets.isEmpty()) {
        choice.Mode = TPlanChoice::TMode::ByIP;
        for (const QString& t : targets) {
            choice.Targets.push_back(t.toStdString());
        }
    }
    const TUpdatePlan plan(f.devices, choice);
    QCOMPARE(Updates(plan), updates);
    QCOMPARE(Skipped(plan), skipped);
    QVERIFY(plan.NotFound().empty()); // an address found is not "not found" for its model
}

void TestUpdatePlan::versionOrder_data()
{
    QTest::addColumn<QString>("reported");  // what the interface reports
    QTest::addColumn<QStringList>("local"); // versions of its model's files
    QTest::addColumn<QString>("version");   // forced; "" offers the newest local one
    QTest::addColumn<bool>("allowOlder");
    QTest::addColumn<QString>("planned"); // "update VV" or the reason it is left out
    QTest::addColumn<QStringList>("notVersions"); // local versions the plan does not choose

    QTest::newRow("older digits") << "10" << L({"07", "12"}) << QString() << false << "update 12" << QStringList();
    QTest::newRow("one apart") << "09" << L({"10"}) << QString() << false << "update 10" << QStringList();
    QTest::newRow("equal") << "12" << L({"07", "12"}) << QString() << false << "already-current" << QStringList();
    QTest::newRow("newer than the newest local") << "16" << L({"14", "09"}) << QString() << false << "newer" << QStringList();
    QTest::newRow("XX is outdated") << "XX" << L({"14"}) << QString() << false << "update 14" << QStringList();
    QTest::newRow("no version text is outdated") << "A1" << L({"01"}) << QString() << false << "update 01" << QStringList();
    // Only two ASCII digits are chosen: a file whose two characters are
    // anything else is listed as no version, whatever the panel's order says.
    QTest::newRow("letters are no version: 1a not chosen")
        << "19" << L({"1a"}) << QString() << false << "no-firmware" << L({"1a"});
    QTest::newRow("letters are no version: the newest digits chosen")
        << "08" << L({"1B", "1a", "09"}) << QString() << false << "update 09" << L({"1a", "1B"});
    QTest::newRow("letters are no version, whatever the interface runs")
        << "12" << L({"1B", "09"}) << QString() << false << "newer" << L({"1B"});
    QTest::newRow("UTF-8 characters are no version") << "05" << L({"\xc3\xa7" "7", "06"}) << QString() << false
                                                     << "update 06" << L({"\xc3\xa7" "7"});
    QTest::newRow("forced no version") << "05" << L({"1a", "06"}) << "1a" << false << "no-firmware" << L({"1a"});
    QTest::newRow("forced newer") << "10" << L({"07", "12"}) << "12" << false << "update 12" << QStringList();
    QTest::newRow("forced older") << "12" << L({"07", "12"}) << "07" << false << "newer" << QStringList();
    QTest::newRow("forced older, allowed") << "12" << L({"07", "12"}) << "07" << true << "update 07" << QStringList();
    QTest::newRow("newer than the newest local, allowed") << "16" << L({"14"}) << QString() << true << "update 14" << QStringList();
    QTest::newRow("equal, allowed, stays current") << "12" << L({"12"}) << "12" << true << "already-current" << QStringList();
}

void TestUpdatePlan::versionOrder()
{
    QFETCH(QString, reported);
    QFETCH(QStringList, local);
    QFETCH(QString, version);
    QFETCH(bool, allowOlder);
    QFETCH(QString, planned);
    QFETCH(QStringList, notVersions);
    TGlobalStateReset globals;
    TLogRecorder log;
    TTempFirmwareFolder folder;
    QVERIFY(folder.IsValid());
    for (const QString& v : local) {
        Touch(folder.Folder() / PathFromUtf8("miravoone_" + v.toStdString() + ".zrn"));
    }
    TFakeUdpEndpoint udp;
    TKorvaneDevices devices{udp};
    devices.CreateNew("198.51.100.11", TIdBytes{1, 2, 3, 4}, reported.toStdString(), 0);
    devices.Items(0).SeTtate(ldIsLockedUserMusTtart);
    TPlanChoice choice;
    choice.Version = version.toStdString();
    choice.AllowOlder = allowOlder;
    const TUpdatePlan plan(devices, choice);
    QCOMPARE(plan.Updates().size() + plan.Skipped().size(), std::size_t(1));
    const TPlanEntry& e = plan.Updates().empty() ? plan.Skipped().front() : plan.Updates().front();
    QCOMPARE(QString::fromStdString(e.Skip ? std::string(PlanSkipWord(*e.Skip)) : "update " + e.Version), planned);
    QStringList listed;
    for (const TPlanNotVersion& n : plan.NotVersions()) {
        QCOMPARE(n.Model, std::uint8_t(0));
        listed << QString::fromStdString(n.Version);
    }
    QCOMPARE(listed, notVersions);
}

void TestUpdatePlan::entryDetails()
{
    TPlanFixture f;
    // A default choice gives the same plan as the "all outdated" row: .11 and .15 are updated, and
    // the first two left out are .12 and .13.
    const TUpdatePlan plan(f.devices, TPlanChoice());
    QCOMPARE(plan.Updates().size(), std::size_t(2));
    const TPlanEntry& first = plan.Updates()[0];
    // The entry points to the device in the list and is no copy, so it can be used only while that
    // device stays where it is.
    QCOMPARE(first.Device, &f.devices.Items(0));
    QCOMPARE(first.IP, std::string("198.51.100.11"));
    QCOMPARE(first.ID, std::string("0A00000A"));
    QCOMPARE(first.Model, std::uint8_t(0));
    QCOMPARE(first.CurrentVersion, std::string("10"));
    QCOMPARE(first.Version, std::string("12"));
    QCOMPARE(first.File, FirmwarePath + "miravoone_12.zrn");
    QVERIFY(!first.Skip);
    // A device left out still tells what it would be offered.
    const TPlanEntry& current = plan.Skipped()[0];
    QCOMPARE(current.Version, std::string("12"));
    QCOMPARE(current.File, FirmwarePath + "miravoone_12.zrn");
    const TPlanEntry& two = plan.Skipped()[1];
    QCOMPARE(two.Model, std::uint8_t(1));
    // With no file for the model there is nothing to offer: version and file stay empty, and code
    // using an entry left out has to allow for that.
    QVERIFY(two.Version.empty());
    QVERIFY(two.File.empty());
}

void TestUpdatePlan::noFirmwareFolder()
{
    TPlanFixture f;
    // Changed after the fixture is complete, so the plan has to read FirmwarePath when it is made.
    // The slash is needed because file names are appended directly to the path.
    FirmwarePath = (f.folder.Folder() / "missing").string() + "/";
    const TUpdatePlan plan(f.devices, TPlanChoice());
    QVERIFY(plan.Updates().empty());
    // All six, including those that are current or busy when the folder is there.
    QCOMPARE(plan.SkippedFor(TPlanSkip::NoFirmware), std::size_t(6));
    // The catalogue logs its missing folder once per model, not per device.
    QCOMPARE(f.log.lines.size(), std::size_t(2));
}

void TestUpdatePlan::sortedVersions_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("digits") << "12,07,10" << L({"07", "10", "12"});
    // 1A and 1a are equal when case is ignored, so they must keep their order from the list, which
    // takes a stable sort; the next row has them the other way round.
    QTest::newRow("letter case ignored, equal ones in list order") << "1b,1A,1a,0Z" << L({"0Z", "1A", "1a", "1b"});
    QTest::newRow("equal ones in list order, the other way") << "1a,1A" << L({"1a", "1A"});
    // The underscore lies between the capital and the small letters in ASCII. Its place before a1
    // shows that letters are compared in lower case; in upper case it would come last.
    QTest::newRow("letters after the underscore") << "Z1,_1,a1" << L({"_1", "a1", "Z1"});
    // Leading, doubled and trailing commas give empty entries, which are dropped, while the second
    // 12 stays: the list is sorted but not made unique.
    QTest::newRow("duplicates kept, empty entries dropped") << ",12,,07,12," << L({"07", "12", "12"});
}

void TestUpdatePlan::sortedVersions()
{
    QFETCH(QString, list);
    QFETCH(QStringList, sorted);
    QCOMPARE(Texts(SortedVersions(list.toStdString())), sorted);
}

void TestUpdatePlan::offeredVersion()
{
    TGlobalStateReset globals;
    TLogRecorder log;
    TTempFirmwareFolder folder;
    // The folder is still empty here, and no version is an empty string. The files made next are
    // found without any refresh, so an earlier empty answer must not be remembered.
    QCOMPARE(OfferedFirmwareVersion(0), std::string());
    Touch(folder.Folder() / "miravoone_1a.zrn");
    Touch(folder.Folder() / "miravoone_1B.zrn");
    Touch(folder.Folder() / "miravoone_09.zrn");
    QCOMPARE(OfferedFirmwareVersion(0), std::string("1B"));
    // The files are named for model 0, so model 1 is still offered nothing.
    QCOMPARE(OfferedFirmwareVersion(1), std::string());
}

QTEST_GUILESS_MAIN(TestUpdatePlan)
#include "tst_updatePlan.moc"
