#pragma once
// The exit codes of qrw418-cli. Scripts rely on them: they never change
// meaning, and new ones only ever get new numbers.

namespace qrw::cli {

enum class ExitCode : int {
    Success = 0,
    Usage = 2,           // a bad command, option or value; nothing was opened
    PortUnavailable = 3, // the port cannot be opened (the reason is printed)
    NoReply = 4,         // the module gave no valid reply
    OutOfRange = 5,      // the new coefficient lies outside its range: nothing written
    WriteFailed = 6,     // a frame of the write sequence failed after its retries
    VerifyFailed = 7,    // written, but the module did not report the result in time
    BusNotSingle = 8,    // --check-bus found more than one module on the line
    Declined = 9,        // the operator answered no at the confirmation: nothing written
};

inline int code(ExitCode exit_code)
{
    return static_cast<int>(exit_code);
}

} // namespace qrw::cli
