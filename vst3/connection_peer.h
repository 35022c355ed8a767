// The connection point's bookkeeping, shared by the component and the
// controller. The two learn everything through the host (states, edits), so
// no message is sent: the peer is only remembered, to match the disconnect,
// and never called or counted.
#pragma once

#include <travesty/message.h>

#include "vst3_results.h"

namespace kavro::vst3 {

class ConnectionPeer {
  public:
    v3_result connect(v3_connection_point** other) noexcept {
        if (other == nullptr) {
            return kInvalidArgument;
        }
        if (peer != nullptr) {
            return kResultFalse;
        }
        peer = other;
        return kResultOk;
    }
    v3_result disconnect(v3_connection_point** other) noexcept {
        if (other == nullptr || other != peer) {
            return kResultFalse;
        }
        peer = nullptr;
        return kResultOk;
    }
    static v3_result notify(v3_message** message) noexcept {
        return message == nullptr ? kInvalidArgument : kResultFalse;
    }

  private:
    v3_connection_point** peer = nullptr;
};

}  // namespace kavro::vst3
