// TQtSettingsStore on Windows: the language lives in the registry, value
// "lang" of HKEY_CURRENT_USER\SOFTWARE\KORVANE\ZRN, as a text (REG_SZ), and
// nothing else is read. Writes the current user's hive: run it under wine
// with a prefix of its own (or on a Windows test machine; the user's value is
// put back at the end).

#include <string>

#include <windows.h>

#include <QtTest>

#include "platform/qt/qtSettingsStore.h"

namespace {

const wchar_t* const Key = L"SOFTWARE\\KORVANE\\ZRN";

// The value lang of HKEY_CURRENT_USER\SOFTWARE\KORVANE\ZRN as the registry
// holds it: its type and its bytes (REG_NONE when absent).
struct TStored {
    DWORD Type = REG_NONE;
    std::wstring Text;
};

TStored ReadStored(HKEY hive = HKEY_CURRENT_USER)
{
    TStored stored;
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return stored;
    }
    wchar_t text[256] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, L"lang", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == ERROR_SUCCESS) {
        stored.Type = type;
        stored.Text.assign(text, bytes / sizeof(wchar_t));
        while (!stored.Text.empty() && stored.Text.back() == L'\0') {
            stored.Text.pop_back();
        }
    }
    RegCloseKey(key);
    return stored;
}

void WriteStored(HKEY hive, DWORD type, const void* data, DWORD bytes)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(hive, Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(key, L"lang", 0, type, static_cast<const BYTE*>(data), bytes), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

void DeleteStored(HKEY hive)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, Key, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"lang");
        RegCloseKey(key);
    }
}

} // namespace

class TestQtSettingsStoreWin32 : public QObject {
    Q_OBJECT

private:
    TStored FUsersValue;

private Q_SLOTS:
    void initTestCase() { FUsersValue = ReadStored(); }
    void cleanupTestCase()
    {
        DeleteStored(HKEY_CURRENT_USER);
        if (FUsersValue.Type == REG_SZ) {
            WriteStored(HKEY_CURRENT_USER, REG_SZ, FUsersValue.Text.c_str(),
                        static_cast<DWORD>((FUsersValue.Text.size() + 1) * sizeof(wchar_t)));
        }
    }
    void init() { DeleteStored(HKEY_CURRENT_USER); }

    void absentValueReadsNothing() { QVERIFY(!TQtSettingsStore().ReadText("lang").has_value()); }

    void writtenTextIsTheRegistryValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("pt-br") << QStringLiteral("pt-br");
        QTest::newRow("accents") << QStringLiteral("portugu\u00eas");
    }

    void writtenTextIsTheRegistryValue()
    {
        QFETCH(QString, value);
        QVERIFY(TQtSettingsStore().WriteText("lang", value.toStdString()));
        const TStored stored = ReadStored();
        QCOMPARE(stored.Type, DWORD(REG_SZ));
        QCOMPARE(QString::fromStdWString(stored.Text), value);
        const auto read = TQtSettingsStore().ReadText("lang");
        QVERIFY(read.has_value());
        QCOMPARE(QString::fromStdString(*read), value);
    }

    void registryTextReads()
    {
        // As another program (or reg add) writes it.
        const wchar_t text[] = L"en";
        WriteStored(HKEY_CURRENT_USER, REG_SZ, text, sizeof text);
        QCOMPARE(TQtSettingsStore().ReadText("lang"), std::optional<std::string>("en"));
    }

    void valueThatIsNotTextReadsNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("REG_DWORD") << int(REG_DWORD);
        QTest::newRow("REG_BINARY") << int(REG_BINARY);
        QTest::newRow("REG_MULTI_SZ") << int(REG_MULTI_SZ);
    }

    void valueThatIsNotTextReadsNothing()
    {
        QFETCH(int, type);
        // "en" as the bytes of a value of that type.
        const wchar_t text[] = L"en\0";
        WriteStored(HKEY_CURRENT_USER, DWORD(type), text, sizeof text);
        QVERIFY(!TQtSettingsStore().ReadText("lang").has_value());
    }

    void machineWideValueIsNotRead()
    {
        // Only the current user's choice counts (no fall-back on the
        // machine's key). Skipped where the machine's hive cannot be written.
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            QSKIP("HKEY_LOCAL_MACHINE cannot be written here");
        }
        RegCloseKey(key);
        const wchar_t text[] = L"en";
        WriteStored(HKEY_LOCAL_MACHINE, REG_SZ, text, sizeof text);
        const bool read = TQtSettingsStore().ReadText("lang").has_value();
        DeleteStored(HKEY_LOCAL_MACHINE);
        QVERIFY(!read);
    }
};

QTEST_GUILESS_MAIN(TestQtSettingsStoreWin32)
#include "tst_qtSettingsStoreWin32.moc"
