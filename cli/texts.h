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

// The reading as the window shows it: one "caption: value" line each, then
// the coefficient and the raw registers.
QString reading_text(const Reading& reading, bool chinese);
// The reading as one JSON object: the texts, numbers as numbers, the raw
// registers.
QJsonObject reading_json(const Reading& reading, const QString& port, int address);
// The CSV header and one row of a reading.
QString reading_csv_header();
QString reading_csv_row(const Reading& reading, const QString& port, int address);
// One line of compact JSON.
QString json_line(const QJsonObject& object);

} // namespace qrw::cli
