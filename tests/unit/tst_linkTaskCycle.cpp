// One task cycle: pinger, state machines (last to first), removal.

#include <stdexcept>

#include <QtTest>

#include "link/taskCycle.h"
#include "tests/unit/linkTestHelpers.h"
#include "texts/language.h"

using namespace linktest;

// Drives TTaskCycle::Tasks against a fake endpoint and checks what one call sends, removes and
// throws. Each test builds a pinger and a cycle over the fixture's device list, registers records,
// sometimes forces their state, and runs whole cycles. The tests pin down that a send error is
// held back until removal has run, while an exception from the OnRemoving hook leaves the record
// in the list. Both must hold for the next cycle to carry on from a complete list.
class TestLinkTaskCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { TGlobalStateReset::Reset(); }

    void firstBroadcastOnTwelfthCycle();
    void stateMachinesRunLastToFirst();
    void twoRecordsRemovedInOneCycle();
    void removingHookSeesLiveRecord();
    void failedSendEndsTheCycleAfterItsOtherSteps();
    void unreachableInterfaceHoldsUpNoOther();
    void exceptionFromRemovingHookPropagates();
};

// The list is empty, so only the pinger can send: eleven cycles stay silent and the twelfth
// broadcasts.
void TestLinkTaskCycle::firstBroadcastOnTwelfthCycle()
{
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    for (int i = 1; i <= 11; ++i) {
        cycle.Tasks();
    }
    QVERIFY(f.udp.sent.empty());
    cycle.Tasks();
    QCOMPARE(f.udp.sent.size(), std::size_t(1));
    QVERIFY(f.udp.sent[0].broadcast);
}

void TestLinkTaskCycle::stateMachinesRunLastToFirst()
{
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    f.Register(Hex({0, 0, 0, 1}));
    f.Register(Hex({0, 0, 0, 2}));
    f.Register(Hex({0, 0, 0, 3}));
    cycle.Tasks();
    QCOMPARE(f.SentTo(), QList<QByteArray>({LockDatagram(Hex({0, 0, 0, 3})), LockDatagram(Hex({0, 0, 0, 2})),
                                            LockDatagram(Hex({0, 0, 0, 1}))}));
}

// One record is marked for removal before the cycle and another gets there during its state
// machine step. Both leave in the same call, last one first, and the record between them stays
// although the list shrinks around it.
void TestLinkTaskCycle::twoRecordsRemovedInOneCycle()
{
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    std::vector<std::string> removed;
    cycle.OnRemoving = [&](TKorvaneDevice& d) { removed.push_back(d.GetIDAsText()); };
    f.Register(Hex({0, 0, 0, 1}));
    f.Register(Hex({0, 0, 0, 2}));
    TKorvaneDevice& third = f.Register(Hex({0, 0, 0, 3}));
    cycle.Tasks();
    f.devices.Items(0).CancelProcess(); // ldRemoveFromList between two cycles
    // The final datagram needs a version of two characters; without one nothing would be sent for
    // this record.
    third.SetNewVersion("12");
    third.SeTtate(ldSendDoneAndUnlock); // reaches ldRemoveFromList in step 2
    // Drops the three lock requests and the opUnlock from CancelProcess, leaving only the second
    // cycle's traffic to compare.
    f.ClearRecords();
    cycle.Tasks();
    QCOMPARE(removed, std::vector<std::string>({"00000003", "00000001"}));
    QCOMPARE(f.devices.Count(), std::size_t(1));
    QCOMPARE(f.devices.Items(0).GetIDAsText(), std::string("00000002"));
    QCOMPARE(f.SentTo(), QList<QByteArray>({DoneDatagram("12", 0, Hex({0, 0, 0, 3}))}));
}

void TestLinkTaskCycle::removingHookSeesLiveRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    TKorvaneDevice& d = f.RegisterLocked();
    d.OpenFirmwareFile(WriteFile(dir, QStringLiteral("a.zrn"), "1\n"), "11", 0);
    // Setting the state directly, instead of calling CancelProcess, keeps the file open, so the
    // hook can show that the record is still intact.
    d.SeTtate(ldRemoveFromList);
    int calls = 0;
    cycle.OnRemoving = [&](TKorvaneDevice& removing) {
        ++calls;
        QCOMPARE(&removing, &d);
        QCOMPARE(f.devices.Count(), std::size_t(0)); // already out of the list
        QVERIFY(removing.IsFirmwareFileOpened());    // not freed yet
        QCOMPARE(removing.IP(), kIP);
    };
    cycle.Tasks();
    // The checks inside the hook count only if it ran, and it must run once.
    QCOMPARE(calls, 1);
    QCOMPARE(f.devices.Count(), std::size_t(0));
}

void TestLinkTaskCycle::failedSendEndsTheCycleAfterItsOtherSteps()
{
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    int removed = 0;
    cycle.OnRemoving = [&](TKorvaneDevice&) { ++removed; };
    TKorvaneDevice& first = f.Register(Hex({0, 0, 0, 1}));
    TKorvaneDevice& last = f.Register(Hex({0, 0, 0, 2}));
    // This record comes after the failing one in the last-to-first order, so its removal shows
    // that the error did not cut the cycle short.
    first.SeTtate(ldRemoveFromList);
    f.udp.failSends = true;
    QVERIFY_THROWS_EXCEPTION(EUdpError, cycle.Tasks()); // the last record's opLock fails
    QCOMPARE(pinger.Counter(), 1);                      // step 1 ran
    QCOMPARE(last.State(), ldSendLock);                 // not advanced past the unsent datagram
    QCOMPARE(f.devices.Count(), std::size_t(1));        // step 3 ran all the same
    QCOMPARE(removed, 1);

    f.udp.failSends = false;
    cycle.Tasks();
    QCOMPARE(pinger.Counter(), 2);
    QCOMPARE(last.State(), ldWaitLocked);
    // Failed sends are not recorded, so the one lock request here is the repeat from the second
    // cycle.
    QCOMPARE(f.SentTo(), QList<QByteArray>({LockDatagram(Hex({0, 0, 0, 2}))}));
}

void TestLinkTaskCycle::unreachableInterfaceHoldsUpNoOther()
{
    // An interface answers from an address this PC has no route to: its lock
    // request fails on every cycle. The others are locked and finished
    // records removed all the same; the error still reaches the caller.
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    int removed = 0;
    cycle.OnRemoving = [&](TKorvaneDevice&) { ++removed; };
    TKorvaneDevice& before = f.Register(Hex({0, 0, 0, 1}), "198.51.100.21");
    // Registered between the two others: with the last-to-first order, the record before it is
    // reached only if the loop goes on after the failure.
    f.Register(Hex({0, 0, 0, 2}), "203.0.113.5");
    TKorvaneDevice& after = f.Register(Hex({0, 0, 0, 3}), "198.51.100.23");
    f.udp.failHosts.insert("203.0.113.5");
    for (int n = 0; n < 3; ++n) {
        QVERIFY_THROWS_EXCEPTION(EUdpError, cycle.Tasks());
    }
    QCOMPARE(before.State(), ldWaitLocked);
    QCOMPARE(after.State(), ldWaitLocked);
    QCOMPARE(f.devices.Items(1).State(), ldSendLock); // tried again on each cycle
    // One request over three cycles: once sent, the record waits and does not ask again.
    QCOMPARE(f.SentTo("198.51.100.21"), QList<QByteArray>({LockDatagram(Hex({0, 0, 0, 1}))}));
    QCOMPARE(f.SentTo("198.51.100.23"), QList<QByteArray>({LockDatagram(Hex({0, 0, 0, 3}))}));
    before.SeTtate(ldRemoveFromList);
    QVERIFY_THROWS_EXCEPTION(EUdpError, cycle.Tasks());
    QCOMPARE(removed, 1);
    QCOMPARE(f.devices.Count(), std::size_t(2));
}

// The hook throws for the last record, the first to be removed. That record must return to index
// 1, and the one at index 0 must not be touched, so that a later cycle can remove both.
void TestLinkTaskCycle::exceptionFromRemovingHookPropagates()
{
    TLinkFixture f;
    TPingSender pinger(f.udp);
    TTaskCycle cycle(pinger, f.devices);
    cycle.OnRemoving = [](TKorvaneDevice&) { throw std::runtime_error("panel"); };
    f.Register(Hex({0, 0, 0, 1}));
    f.Register(Hex({0, 0, 0, 2}));
    f.devices.Items(0).SeTtate(ldRemoveFromList);
    f.devices.Items(1).SeTtate(ldRemoveFromList);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, cycle.Tasks());
    // Nothing was freed: the record whose removal failed is back in its place.
    QCOMPARE(f.devices.Count(), std::size_t(2));
    QCOMPARE(f.devices.Items(0).GetIDAsText(), std::string("00000001"));
    QCOMPARE(f.devices.Items(1).GetIDAsText(), std::string("00000002"));
    QCOMPARE(f.devices.Items(1).State(), ldRemoveFromList);
    std::vector<std::string> removed;
    cycle.OnRemoving = [&](TKorvaneDevice& d) { removed.push_back(d.GetIDAsText()); };
    cycle.Tasks();
    QCOMPARE(removed, std::vector<std::string>({"00000002", "00000001"}));
    QCOMPARE(f.devices.Count(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestLinkTaskCycle)
#include "tst_linkTaskCycle.moc"
