#pragma once
// What the module link needs of the window: the two activity lamps, the
// operator's answer to a question, and the language of its messages.

#include "common/message.h"

namespace qrw {

enum class LampColour { White, Green };

class LinkView {
public:
    virtual ~LinkView() = default;
    virtual void set_txd_lamp(LampColour colour) = 0;
    virtual void set_rxd_lamp(LampColour colour) = 0;
    virtual Answer ask(const Message& message) = 0;
    // Messages that exist in both languages are English exactly when the
    // language is not "Chinese".
    virtual bool chinese() const = 0;
};

// What the command exchange needs of the port's owner: before each Retry
// the port is opened again when it has closed (its device went away and may
// be back), without a word when it cannot be.
class PortReopener {
public:
    virtual ~PortReopener() = default;
    virtual bool Ensure_Com_Open() = 0;
};

} // namespace qrw
