/*
 * Tells whether standard input is an interactive terminal, through the C runtime's _isatty on
 * Windows and POSIX isatty on Unix.
 */
#include "cli/console.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <cstdio>
#include <io.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace qrw::cli {

#if defined(Q_OS_WIN)

bool input_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

#elif defined(Q_OS_UNIX)

bool input_is_terminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

#endif

} // namespace qrw::cli
