// libFuzzer target: arbitrary bytes as what the simulator reads from a peer: the request
// decoder and the lines it prints about any bytes, in both directions.
#include "tools/sim/messages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto request = sim::parseClockRequest(bytes)) {
        if (request->checkpoint.size() != 5 || request->event.size() != 2)
            __builtin_trap();
        (void)sim::clockEventName(request->event);
        (void)sim::buildClockReply(true, request->password);
    }
    (void)sim::describeBytes(bytes, sim::Direction::Received);
    (void)sim::describeBytes(bytes, sim::Direction::Sent);
    (void)sim::describeMessage(bytes, sim::Direction::Received);
    (void)sim::escapeBytes(bytes);
    return 0;
}
