#pragma once
// The console qrw418-cli runs in: requests to stop (Ctrl-C, and on Unix
// SIGINT and SIGTERM from another program) and whether a person can answer a
// question on standard input. The only place of the tool where the operating
// system is asked directly; each system has its own branch in console.cpp.

#include <QObject>

namespace qrw::cli {

// Turns a stop request into the signal `requested`, delivered through the
// event loop, so that a watch ends between ticks and not in the middle of an
// exchange. One object at a time; a request is caught from the object's
// construction on.
class StopRequests : public QObject {
    Q_OBJECT
public:
    explicit StopRequests(QObject* parent = nullptr);
    ~StopRequests() override;

    // False when the system refused to let the requests be caught; then a
    // request ends the program at once, as it would without this object.
    bool catching() const { return catching_; }

signals:
    void requested();

private:
    bool catching_ = false;
};

// True when standard input is a terminal, where a person can answer a
// question; false for a pipe, a file or no input at all.
bool input_is_terminal();

} // namespace qrw::cli
