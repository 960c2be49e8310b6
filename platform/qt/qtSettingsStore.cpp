#include "platform/qt/qtSettingsStore.h"

#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QVariant>

#ifdef _WIN32
#include <string>
#include <windows.h>
#endif

namespace {
#ifdef _WIN32
// The registry key itself, so that nothing else is read: QSettings with an
// organisation and an application would also fall back on
// HKEY_LOCAL_MACHINE and on the organisation's defaults.
const QString RegistryKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\KORVANE\\ZRN");
QSettings Open()
{
    return QSettings(RegistryKey, QSettings::NativeFormat);
}
#else
const QString Organisation = QStringLiteral("KORVANE");
const QString Application = QStringLiteral("ZRN");
QSettings Open()
{
    return QSettings(Organisation, Application);
}
#endif
} // namespace

std::optional<std::string> TQtSettingsStore::ReadText(const std::string& name)
{
#ifdef _WIN32
    // Read from the registry itself: QSettings would take a binary value
    // for a text too. Only REG_SZ counts; the key is not created.
    const std::wstring value = QString::fromStdString(name).toStdWString();
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\KORVANE\\ZRN", value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\KORVANE\\ZRN", value.c_str(), RRF_RT_REG_SZ, nullptr,
                     text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return QString::fromStdWString(text).toStdString();
#else
    const QSettings settings = Open();
    const QVariant value = settings.value(QString::fromStdString(name));
    if (!value.isValid() || value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString().toStdString();
#endif
}

bool TQtSettingsStore::WriteText(const std::string& name, const std::string& value)
{
    QSettings settings = Open();
    settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    settings.sync();
    return settings.status() == QSettings::NoError;
}
