#include "ui/chart_library.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace qrw {

namespace {

// The library's file name; on Windows without the "lib" prefix.
#ifdef Q_OS_WIN
const QString library_file = QStringLiteral("qrw418-trend.dll");
#else
const QString library_file = QStringLiteral("libqrw418-trend.so");
#endif

} // namespace

QStringList trend_library_files(const QString& program_dir)
{
    const QDir dir(program_dir);
    return {QDir::cleanPath(dir.filePath(QStringLiteral(QRW_TREND_LIBRARY_DIR "/") + library_file)),
            dir.filePath(library_file), library_file};
}

TrendLibrary load_trend_library(const QStringList& files)
{
    using EntryFunction = const TrendEntry* (*)();
    QStringList reasons;
    for (const QString& file : files) {
        // A relative name is left to the system's library search; a path that
        // is not there is not worth its error text.
        if (QDir::isAbsolutePath(file) && !QFileInfo::exists(file))
            continue;
        QLibrary library(file);
        if (!library.load()) {
            reasons << library.errorString();
            continue;
        }
        const auto entry_of = reinterpret_cast<EntryFunction>(library.resolve(trend_entry_symbol));
        const TrendEntry* entry = entry_of ? entry_of() : nullptr;
        if (!entry || entry->version != trend_entry_version) {
            reasons << QStringLiteral("%1: no trend window of this program's version")
                           .arg(library.fileName());
            library.unload();
            continue;
        }
        return {entry, {}};
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("%1 not found").arg(library_file);
    return {nullptr, reasons.join(QLatin1Char('\n'))};
}

} // namespace qrw
