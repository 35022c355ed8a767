// The connection point's bookkeeping, shared by the component and the
// controller. The two learn everything through the host (states, edits), so
// no message is sent: the peer is only remembered, to match the disconnect,
// and never called or counted.
#pragma once

#include <travesty/message.h>

namespace kavro::vst3 {

class ConnectionPeer {
  public:
    v3_result connect(v3_connection_point** other) noexcept {
        if (other == nullptr) {
            return V3_INVALID_ARG;
        }
        if (peer != nullptr) {
            return V3_FALSE;
        }
        peer = other;
        return V3_OK;
    }
    v3_result disconnect(v3_connection_point** other) noexcept {
        if (other == nullptr || other != peer) {
            return V3_FALSE;
        }
        peer = nullptr;
        return V3_OK;
    }
    static v3_result notify(v3_message** message) noexcept {
        return message == nullptr ? V3_INVALID_ARG : V3_FALSE;
    }

  private:
    v3_connection_point** peer = nullptr;
};

}  // namespace kavro::vst3
