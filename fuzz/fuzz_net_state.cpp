// State packets of planes and missiles from a peer, applied as both endpoints apply them: a
// record that takes a packet must hold only finite values afterwards, and a packet of the
// other kind must change nothing.

#include "fuzz/fuzz_support.h"
#include "fuzz/net_peer_stream.h"
#include "game/net_protocol.h"
#include "net/game/send_cycle.h"

#include <cstring>

namespace {

bool same(const game::net_plane &a, const game::net_plane &b)
{
    // Compares the floating-point state by bytes, because a NaN is unequal to itself under == and
    // an untouched record holding one would look changed.
    return std::memcmp(a.pos, b.pos, sizeof a.pos) == 0 && std::memcmp(a.vel, b.vel, sizeof a.vel) == 0 &&
           std::memcmp(a.rot, b.rot, sizeof a.rot) == 0 && std::memcmp(a.controls, b.controls, sizeof a.controls) == 0 &&
           std::memcmp(&a.throttle, &b.throttle, 4) == 0 && std::memcmp(&a.brake, &b.brake, 4) == 0 && a.gun == b.gun &&
           a.special_firing == b.special_firing && a.local == b.local;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    game::net_plane_entry plane;
    // Both records live through the whole input, so each packet meets the state the earlier ones
    // left.
    plane.record = std::make_shared<game::net_plane>();
    game::net_missile_entry missile;
    missile.record = std::make_shared<game::net_missile>();
    // The starting time comes from the first byte, 3 giving 768, and an empty input starts at 0
    // without reading data.
    uint32_t clock = size ? uint32_t(data[0]) << 8 : 0;
    fuzz::for_each_peer_message(data, size, [&](const std::vector<uint8_t> &payload) {
        const game::net_packet_header h = game::net_packet_header::read(payload);
        if (!payload.empty() && h.kind != payload[0])
            fuzz::fail("header kind differs from the first byte");
        // A copy of the record itself, not of its pointer, which would see the same changes as the
        // original.
        const game::net_plane plane_before = *plane.record;
        const bool plane_taken = game::apply_plane_packet(plane, payload, clock);
        // Taking a packet must also store the header's time as the entry's last one.
        if (plane_taken && (!game::is_finite(*plane.record) || plane.last_time != h.time))
            fuzz::fail("plane state taken with a value that is not finite");
        if (!plane_taken && !same(plane_before, *plane.record))
            fuzz::fail("refused plane packet changed the record");
        // The same payload is offered to both kinds, and at most one may take it.
        const bool missile_taken = game::apply_missile_packet(missile, payload, clock);
        if (missile_taken && !game::is_finite(*missile.record))
            fuzz::fail("missile state taken with a value that is not finite");
        if (plane_taken && missile_taken)
            fuzz::fail("one packet taken as both kinds");
        // Time moves on by 40 after refused packets too, so from 768 the second message is applied
        // at 808.
        clock += 40;
    });
    return 0;
}
