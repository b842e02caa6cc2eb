#pragma once
// The folder the tool's save dialogs open in. No widgets.

#include <QString>

namespace qrw {

// The user's documents folder when it exists; else the home folder when it
// exists and is not the file system's root; else the current directory. The
// result is never empty, so a suggested name joined to it stays a path in a
// folder the user can reach, never one in the root.
QString default_save_folder();

} // namespace qrw
