#pragma once
// Requests from the operating system to end the program: Ctrl-C in the
// console or terminal it runs in, and on Unix SIGINT, SIGTERM and SIGHUP from
// another program (a shutdown, `kill`, a closed terminal). The window and
// qrw418-cli both end on them as on their own way out, so that the serial
// port is closed and its lock file removed. Each system has its own branch in
// stop_requests.cpp.

#include <QObject>

namespace qrw {

// Turns a stop request into the signal `requested`, delivered through the
// event loop, so that the program ends between handlers and not in the middle
// of one. One object at a time; a request is caught from the object's
// construction on. A signal the program was started with ignored (`nohup`, a
// shell's background job) stays ignored.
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

} // namespace qrw
