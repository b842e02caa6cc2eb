#pragma once
// The trend window lives in a library of its own (libqrw418-trend), which
// brings the chart toolkit and its OpenGL libraries with it. The program does
// not link it: the library is loaded when the operator first opens the
// trend, so that start-up neither loads nor relocates what only the trend
// needs. This header is the narrow entry both sides agree on; the library
// defines qrw_trend_entry() and the main window's tools reach the window only
// through it.

#include "common/message.h"
#include "ui/trend_history.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qrw {

class TrendWindow;

// Raised whenever the entry's layout changes, so that a library left over
// from another build is refused with a message instead of being called.
inline constexpr int trend_entry_version = 1;

// The window is handed over as a pointer of its own type, which the program
// never dereferences nor converts itself: the type's code, and its run-time
// type information, are the library's.
struct TrendEntry {
    int version = 0;
    // A new trend window, a separate window owned by `parent`.
    TrendWindow* (*create)(std::function<bool()> chinese, MessageService& messages,
                           QWidget* parent) = nullptr;
    QWidget* (*widget)(TrendWindow* trend) = nullptr;
    void (*add)(TrendWindow* trend, TrendPoint point) = nullptr;
    void (*retranslate)(TrendWindow* trend) = nullptr;
};

// The name of the library's one exported function, `const TrendEntry* ()`.
inline constexpr char trend_entry_symbol[] = "qrw_trend_entry";

// The files tried, in order, for a program in `program_dir`: the installed
// place relative to the program (the private library folder on Linux), then
// beside the program (the build tree; a Windows installation), then the bare
// name (a process that already holds the library, or the system's own
// library search).
QStringList trend_library_files(const QString& program_dir);

struct TrendLibrary {
    const TrendEntry* entry = nullptr; // null when none of the files served
    QString error;                     // why, when null
};

// Loads the first of `files` that loads and carries an entry of this
// version. The library stays loaded for the rest of the program.
TrendLibrary load_trend_library(const QStringList& files);

} // namespace qrw
