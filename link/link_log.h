#pragma once
// The logging category of the link, "qrw418.link". Off by default; with
// QT_LOGGING_RULES="qrw418.link=true" every frame the link sends and every
// reply it judges goes to standard error as one line, the bytes in hex.

#include "link/link_observer.h"

#include <QLoggingCategory>

namespace qrw {

Q_DECLARE_LOGGING_CATEGORY(link_log)

// The line the category prints for an event, e.g.
// "COM1 tx 01 03 00 00 00 15 84 05 | read 21 registers from 0".
QString log_line(const FrameEvent& event);

} // namespace qrw
