#pragma once
// Texts of qrw418-cli in its two languages, and the lines it prints.

#include "cli/session.h"

#include <QJsonObject>
#include <QString>

namespace qrw::cli {

// The text in the chosen language.
inline QString text(bool chinese, const char* english, const char* chinese_text)
{
    return QString::fromUtf8(chinese ? chinese_text : english);
}

// One line on standard error, "qrw418-cli: " in front; flushed at once.
void print_error(const QString& line);
// Text on standard output, as it stands; flushed at once.
void print_out(const QString& text);

// The sample as the window shows it: one "caption: value" line each, then
// the coefficient and the raw registers.
QString sample_text(const StatusSample& sample, bool chinese);
// The sample as one JSON object: the numbers as numbers, the window's texts,
// the raw registers.
QJsonObject sample_json(const StatusSample& sample, const QString& device);
// One line of compact JSON.
QString json_line(const QJsonObject& object);

} // namespace qrw::cli
