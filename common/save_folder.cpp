#include "common/save_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qrw {

QString default_save_folder()
{
    // The documents location is named whether or not the folder is there
    // (a fresh account, root); a dialog given a missing folder falls back to
    // the working directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QDir::cleanPath(documents);
    // With no home set, the home path is the root.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QFileInfo(home).isDir() && !QDir(home).isRoot())
        return QDir::cleanPath(home);
    return QDir::currentPath();
}

} // namespace qrw
