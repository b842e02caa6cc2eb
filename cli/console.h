#pragma once
// The console qrw418-cli runs in: whether a person can answer a question on
// standard input. Each system has its own branch in console.cpp; requests to
// stop are app/stop_requests.h, shared with the window.

namespace qrw::cli {

// True when standard input is a terminal, where a person can answer a
// question; false for a pipe, a file or no input at all.
bool input_is_terminal();

} // namespace qrw::cli
