#pragma once
// Texts of qrw418-cli in its two languages, and the lines it prints.

#include "cli/session.h"
#include "common/texts.h"
#include "link/port_status.h"

#include <QJsonObject>
#include <QString>

namespace qrw::cli {

// One line on standard error, "qrw418-cli: " in front; flushed at once.
void print_error(const QString& line);
// Text on standard output, as it stands; flushed at once.
void print_out(const QString& text);

// The reason a port is not free, with what the user can do about it where
// there is something: "permission denied; on Linux add your user to ...".
// Empty for a free port.
QString state_reason(const PortStatus& status);
// "held: locked by process 4711, qrw418": the state and its reason.
QString state_line(const PortStatus& status, bool chinese);

// The sample as the window shows it: one "caption: value" line each, then
// the coefficient and the raw registers.
QString sample_text(const StatusSample& sample, bool chinese);
// The sample as one JSON object: the numbers as numbers, the window's texts,
// the raw registers.
QJsonObject sample_json(const StatusSample& sample, const QString& device);
// One line of compact JSON.
QString json_line(const QJsonObject& object);

} // namespace qrw::cli
