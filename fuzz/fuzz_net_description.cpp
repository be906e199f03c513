// The description a server greets a client with, and the "connected" reply, as the client
// reads the first messages of a connection.

#include "fuzz/fuzz_support.h"
#include "fuzz/net_peer_stream.h"
#include "game/net_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::for_each_peer_message(data, size, [&](const std::vector<uint8_t> &payload) {
        const std::string text = game::payload_text(payload);
        game::server_info info;
        if (game::server_info::parse(text, info) && text.rfind("Kestrune server", 0) != 0)
            fuzz::fail("description accepted without the banner");
        uint32_t id = 0;
        if (game::first_word(text) == "connected")
            game::read_command_id(text, id);
    });
    return 0;
}
