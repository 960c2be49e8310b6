// Texts with placeholders: FillText, and the update texts' placeholders the
// same in both tables.

#include <set>
#include <string>

#include <QtTest>

#include "texts/language.h"

namespace {
// The placeholders %1 .. %9 in text.
std::multiset<char> Placeholders(const std::string& text)
{
    // A multiset keeps repeats and ignores order: "%2-%1-%2" gives {1, 2, 2}. A translation may
    // therefore move its placeholders about, but losing one of two uses of %2 makes the sets
    // differ.
    std::multiset<char> out;
    // The test i + 1 < size() keeps text[i + 1] in range and also holds for an empty text, where
    // size() - 1 would wrap round to a huge unsigned number.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            out.insert(text[i + 1]);
        }
    }
    return out;
}
} // namespace

class TestTextFill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fillText_data();
    void fillText();
    void samePlaceholdersInBothTables();
};

void TestTextFill::fillText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("values");
    QTest::addColumn<QByteArray>("filled");
    QTest::newRow("in order") << QByteArray("%1 (%2) IP:%3") << QList<QByteArray>{"A", "B", "C"}
                              << QByteArray("A (B) IP:C");
    QTest::newRow("out of order, twice") << QByteArray("%2-%1-%2") << QList<QByteArray>{"x", "y"}
                                         << QByteArray("y-x-y");
    // Inserted values are not scanned again. Replacing %1 and then %2 over the whole text would
    // give "b and b" here.
    QTest::newRow("a value holding a placeholder stays")
        << QByteArray("%1 and %2") << QList<QByteArray>{"%2", "b"} << QByteArray("%2 and b");
    QTest::newRow("no value for it") << QByteArray("%1 %3") << QList<QByteArray>{"a"} << QByteArray("a %3");
    QTest::newRow("other percent signs") << QByteArray("100% %0 %a %") << QList<QByteArray>{"v"}
                                         << QByteArray("100% %0 %a %");
    QTest::newRow("empty value") << QByteArray("[%1]") << QList<QByteArray>{""} << QByteArray("[]");
}

void TestTextFill::fillText()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, values);
    QFETCH(QByteArray, filled);
    std::vector<std::string> list;
    for (const QByteArray& v : values) {
        list.push_back(v.toStdString());
    }
    QCOMPARE(QByteArray::fromStdString(FillText(text.toStdString(), list)), filled);
}

void TestTextFill::samePlaceholdersInBothTables()
{
    // Pointers rather than copies, so that the loop after SetPortugues() reads the new texts from
    // the same variables. The array order also pairs each text with its entry in english.
    const std::string* texts[] = {
        &lUpdateVerified,   &lUpdateMismatch,      &lUpdateNotSeen,       &lUpdateRefused, &lUpdateFailed,
        &lErrorJournal,     &lBatchSummary,        &lMarkVerified,        &lMarkMismatch,  &lbtUpdateAll,
        &lUpdateAllTitle,   &lUpdateAllCount,      &lUpdateAllToVersion,  &lUpdateAllRow,  &lUpdateAllSkipped,
        &lUpdateAllSkipRow, &lSkipNoFirmware,      &lSkipAlreadyCurrent,  &lSkipBusy,      &lUpdateAllNothing,
        &lUpdateAllStarted, &lUpdateAllNotStarted, &lCloseUploadsRunning, &lMarkRefused};
    SetEnglish();
    std::vector<std::multiset<char>> english;
    for (const std::string* t : texts) {
        QVERIFY(!t->empty());
        english.push_back(Placeholders(*t));
    }
    SetPortugues();
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        QVERIFY(!texts[i]->empty());
        // On a mismatch the message shows the Portuguese text, which tells which entry of the
        // array failed.
        QVERIFY2(Placeholders(*texts[i]) == english[i], texts[i]->c_str());
    }
    // Index 6 is lBatchSummary, so an entry inserted before it in texts must move this index too.
    QCOMPARE(english[6].size(), std::size_t(7)); // one count per result
}

QTEST_GUILESS_MAIN(TestTextFill)
#include "tst_textFill.moc"
