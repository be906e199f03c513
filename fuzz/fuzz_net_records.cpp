// The text commands a peer sends, read as the endpoints' dispatch reads them: the command
// word, then the plane, missile or variables record, the removed id, or the world event in
// "message" with its damage text. A record that reads whole must write back to a text that
// reads to the same record.

#include "fuzz/fuzz_support.h"
#include "fuzz/net_peer_stream.h"
#include "game/net_protocol.h"
#include "game/world.h"
#include "net/game/send_cycle.h"

#include <sstream>

// Each message is turned into text and its first word picks one branch. A word that no branch
// names gets just the length and printing checks. The record branches parse the fields and, when
// the read succeeds, write the record out and parse that text again to compare the two.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::for_each_peer_message(data, size, [&](const std::vector<uint8_t> &payload) {
        const std::string text = game::payload_text(payload);
        // Zero bytes inside a message must survive the conversion: a text cut at the first one
        // would be shorter than its payload and trap here.
        if (text.size() != payload.size())
            fuzz::fail("text of another length than the payload");
        const std::string word = game::first_word(text);
        const std::string shown = game::printable(text);
        // The bound holds however long the message is, since the whole text was passed in.
        if (shown.size() > 200)
            fuzz::fail("printed text not bounded");
        if (word == "add_plane") {
            auto in = game::command_fields(text);
            game::net_plane_info info;
            // The names are looked at only after a whole read, and a record failing any of these
            // tests is not written back.
            if (info.read(in) && game::is_valid_name(info.name.c_str()) && !info.player_name.empty()) {
                // The written text is read from its start, without command_fields, so to_string
                // has to give the fields in the form read takes them.
                std::istringstream again(info.to_string());
                game::net_plane_info back;
                if (!back.read(again) || back.net_id != info.net_id || back.name != info.name ||
                    back.colour != info.colour)
                    fuzz::fail("plane record does not read back");
            }
        } else if (word == "add_missile") {
            auto in = game::command_fields(text);
            game::net_missile_info info;
            if (info.read(in)) {
                std::istringstream again(info.to_string());
                game::net_missile_info back;
                if (!back.read(again) || back.net_id != info.net_id || back.plane_net_id != info.plane_net_id ||
                    back.special != info.special)
                    fuzz::fail("missile record does not read back");
            }
        } else if (word == "game_data") {
            auto in = game::command_fields(text);
            game::net_game_data record;
            const bool whole = record.read(in);
            // Checked before looking at the result of the read, so a record that failed partway
            // must keep to the limit too.
            if (record.values.size() > game::net_game_data::max_values)
                fuzz::fail("more variables than the limit");
            if (whole) {
                std::istringstream again(record.to_string());
                game::net_game_data back;
                if (!back.read(again) || back.values != record.values)
                    fuzz::fail("variables do not read back");
            }
        } else if (word == "remove_plane" || word == "remove_missile") {
            uint32_t id = 0;
            // Neither the result nor the id is checked; the call only has to cope with whatever
            // follows the word.
            game::read_command_id(text, id);
        } else if (word == "message") {
            const std::string body = game::message_body(text);
            if (body.find('\n') != std::string::npos || body.size() > text.size())
                fuzz::fail("event body runs past its line");
            std::istringstream in(body);
            // A body with fewer than three words leaves the later strings empty, so is_damage_text
            // is also asked about an empty text.
            std::string event, id, damage;
            in >> event >> id >> damage;
            if (game::is_damage_text(damage)) {
                long long value = 0;
                // Builds the number digit by digit: "250" goes 2, 25, 250. The wider type lets
                // 2147483648 show up as too large instead of overflowing an int, and "0" falls
                // below the lower bound.
                for (char c : damage)
                    value = value * 10 + (c - '0');
                if (value < 1 || value > 2147483647)
                    fuzz::fail("damage outside 1..2^31-1 accepted");
            }
        }
    });
    return 0;
}
