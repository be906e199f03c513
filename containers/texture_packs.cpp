/*
 * Reads text lists and builds textures from the loose files that a pack's list names. load_tdp
 * gets the entries from read_text_list, sorts them by ending with has_ending, and joins header,
 * image header and image into one blob for the shared texture cache. List order matters, because
 * headers must be read before the images that use them.
 */
#include "containers/texture_packs.h"

#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

namespace {

// The whole resource; a missing one is empty. The file joins the load under way once,
// however many lines name it.
std::string read_whole(const std::string &name)
{
    zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(name.c_str());
    if (data.empty())
        return {};
    return std::string(static_cast<const char *>(data.get_data()), data.get_size());
}

} // namespace

bool has_ending(const std::string &entry, const char (&ending)[4])
{
    // Keeps size() - 3 below from wrapping on a short entry.
    if (entry.size() < 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        char c = entry[entry.size() - 3 + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

std::vector<std::string> read_text_list(const char *name)
{
    std::vector<std::string> entries;
    if (!name)
        return entries;
    zuk_memory::tmp_buffer_ref data = zuk_resources::read_resource(name);
    const auto *text = static_cast<const char *>(data.get_data());
    const std::size_t size = data.get_size();
    std::string collected;
    for (std::size_t i = 0; i < size; ++i) {
        // Only the LF is dropped, so "a", LF, "b", TAB gives the entry "ab"; a CR would stay in
        // the text.
        if (text[i] == '\n')
            continue;
        if (text[i] != '\t') {
            collected += text[i];
            continue;
        }
        entries.push_back(std::move(collected));
        // A moved-from string has an unspecified value, so it is emptied before collecting again.
        collected.clear();
        // Stops on the LF, which the outer loop's ++i then steps over.
        while (i < size && text[i] != '\n')
            ++i;
    }
    return entries;
}

void load_tdp(const char *name)
{
    std::string header;
    std::deque<std::string> image_headers;
    const std::vector<std::string> entries = read_text_list(name);
    uint64_t list_size = 0;
    for (const std::string &entry : entries)
        list_size += entry.size() + 1;
    // A null name gives an empty list, so the log line below that prints `name` is not reached
    // with null.
    zuk_memory::run_load(name ? name : "", list_size, [&] {
        for (const std::string &entry : entries) {
            const bool is_header = has_ending(entry, "nfh");
            const bool is_image_header = has_ending(entry, "pih");
            const bool is_image = has_ending(entry, "img");
            if (!is_header && !is_image_header && !is_image)
                continue;
            std::string bytes = read_whole(entry);
            if (is_header) {
                header = std::move(bytes);
            } else if (is_image_header) {
                // A missing file is queued too, as an empty string, which keeps later images
                // paired with their own headers.
                image_headers.push_back(std::move(bytes));
            } else if (image_headers.empty()) {
                zuk_log::get_log() << "texture pack " << name << ": no image header for " << entry << "\n";
            } else {
                // The header is reused while image headers are used up in order: h.nfh, a.pih,
                // b.pih, a.img, b.img gives h + a.pih + a.img, then h + b.pih + b.img. The parts
                // must be contiguous because the blob's offsets count from its start.
                const std::string blob = header + image_headers.front() + bytes;
                image_headers.pop_front();
                renderer::add_shared_texture(blob.data(), blob.size(), 0);
            }
        }
    });
}
