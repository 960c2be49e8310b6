/*
 * Reads and writes single texts in the user's settings. Each call builds its own QSettings from
 * the two names below, so both methods must use the same pair to reach the same store.
 */
#include "platform/qt/qtSettingsStore.h"

#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace {
const QString Organisation = QStringLiteral("KORVANE");
const QString Application = QStringLiteral("ZRN");
} // namespace

std::optional<std::string> TQtSettingsStore::ReadText(const std::string& name)
{
    const QSettings settings(Organisation, Application);
    const QVariant value = settings.value(QString::fromStdString(name));
    if (!value.isValid() || value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

bool TQtSettingsStore::WriteText(const std::string& name, const std::string& value)
{
    QSettings settings(Organisation, Application);
    settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    // setValue only changes memory; without this, status could not yet report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
