#include "containers/cpk_file.h"

#include "containers/utf_table.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"

#include <algorithm>
#include <limits>

// Layout (little-endian words outside the @UTF tables):
//   0   "CPK "   4 -   8 u32 size of the header table   12 -
//   16  header @UTF table, row 0: ContentOffset, Align, ItocOffset, ItocSize
//   ItocOffset: 16 bytes skipped, then an @UTF table whose row 0 holds the data cells
//   DataL and DataH, each a nested @UTF table with the columns ID and FileSize.
//   Files lie in ascending id order from ContentOffset, each starting on the next
//   multiple of Align counted from ContentOffset.
// Trusted: nothing. The header table and the ITOC must lie inside the archive. Files
// whose data would lie past its end stay listed (ids keep their indices) and report size 0
// as resources, so nothing sizes a buffer by them; a read of their bytes that are there
// still succeeds, the archive's own read deciding.

namespace {

// Reads `size` bytes at `offset` of the resource into a borrowed buffer and parses it.
bool read_table(zuk_resources::resource_data *data, uint64_t offset, uint64_t size, uint64_t skip,
                utf_table &table)
{
    const uint64_t total = data->get_size();
    if (offset > total || size > total - offset || size <= skip)
        return false;
    zuk_memory::tmp_buffer_ref buffer(static_cast<size_t>(size));
    if (!data->read_chunk(buffer.get_data(), static_cast<size_t>(size), static_cast<size_t>(offset)))
        return false;
    table.load(static_cast<const char *>(buffer.get_data()) + skip, static_cast<size_t>(size - skip));
    return true;
}

} // namespace

cpk_file::~cpk_file()
{
    if (data)
        data->release();
}

bool cpk_file::open()
{
    zuk_resources::resource_data *resource = zuk_resources::get_resources_provider().access(default_name);
    if (!resource) {
        zuk_log::get_log() << "unable to open cpk file " << default_name << "\n";
        open_data(nullptr);
        return false;
    }
    return open_data(resource);
}

bool cpk_file::open_data(zuk_resources::resource_data *resource)
{
    if (data)
        data->release();
    entries.clear();
    data = resource;
    if (!data)
        return false;

    const bool opened = zuk_memory::run_load("cpk file", data->get_size(), [&]() -> bool {
        uint8_t header[16];
        const bool whole = data->get_size() >= sizeof(header) && data->read_chunk(header, sizeof(header), 0);
        zuk_memory::memory_reader words(header, whole ? sizeof(header) : 0);
        if (!words.test("CPK ", 4)) {
            zuk_log::get_log() << "invalid cpk file\n";
            return false;
        }
        words.skip(4);
        const uint32_t header_size = words.read_uint32();

        utf_table table;
        if (!read_table(data, 16, header_size, 0, table)) {
            zuk_log::get_log() << "invalid cpk file: header table of " << header_size << " bytes does not fit\n";
            return false;
        }
        const uint64_t content_offset = table.get_value("ContentOffset", 0).integer;
        const uint64_t align = table.get_value("Align", 0).integer;
        const uint64_t itoc_offset = table.get_value("ItocOffset", 0).integer;
        const uint64_t itoc_size = table.get_value("ItocSize", 0).integer;
        if (itoc_size <= 16) {
            zuk_log::get_log() << "cpk file without an id directory\n";
            return false;
        }

        utf_table itoc;
        if (!read_table(data, itoc_offset, itoc_size, 16, itoc)) {
            zuk_log::get_log() << "invalid cpk file: id directory runs past the end\n";
            return false;
        }
        for (const char *column : {"DataL", "DataH"}) {
            const std::vector<uint8_t> &bytes = itoc.get_value(column, 0).data;
            utf_table files;
            files.load(bytes.data(), bytes.size());
            const utf_table::column &ids = files.get_column("ID");
            const utf_table::column &sizes = files.get_column("FileSize");
            // Constant columns claim rows for no bytes: the entries kept count toward the load.
            for (size_t r = 0; r < files.rows && r < ids.size() && r < sizes.size(); ++r)
                entries.push_back({static_cast<uint32_t>(ids.at(r).integer), 0, static_cast<uint32_t>(sizes.at(r).integer)});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const entry &a, const entry &b) {
            return static_cast<int32_t>(a.id) < static_cast<int32_t>(b.id);
        });

        uint64_t at = content_offset;
        for (entry &e : entries) {
            e.offset = at;
            at += e.size;
            if (align != 0 && e.size % align != 0)
                at += align - e.size % align;
        }
        const size_t outside = std::count_if(entries.begin(), entries.end(), [&](const entry &e) { return !holds(e); });
        if (outside)
            zuk_log::get_log() << "cpk file: " << static_cast<unsigned long>(outside) << " files lie past its end\n";
        return true;
    }, utf_table::cell_factor);
    if (!opened)
        entries = std::vector<entry>(); // nothing of a directory that did not fit stays
    return opened;
}

bool cpk_file::holds(const entry &e) const
{
    const uint64_t archive_size = data ? data->get_size() : 0;
    return e.offset <= archive_size && e.size <= archive_size - e.offset;
}

bool cpk_file::read_file(int index, void *destination)
{
    const size_t size = index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[index].size : 0;
    return read_file_chunk(index, destination, size, 0);
}

bool cpk_file::read_file_chunk(int index, void *destination, size_t size, size_t offset)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size() || !data || !destination)
        return false;
    const entry &e = entries[static_cast<size_t>(index)];
    if (offset > e.size || size > e.size - offset)
        return false;
    if (size == 0)
        return holds(e); // nothing to copy
    const uint64_t at = e.offset + offset;
    if (at > std::numeric_limits<size_t>::max())
        return false;
    return data->read_chunk(destination, size, static_cast<size_t>(at));
}

namespace zuk_resources {

size_t access<cpk_file>::res::get_size()
{
    if (index < 0 || static_cast<size_t>(index) >= archive.entries.size())
        return 0;
    // A file past the end of the archive has no bytes to size a buffer for.
    const cpk_file::entry &e = archive.entries[static_cast<size_t>(index)];
    return archive.holds(e) ? e.size : 0;
}

bool access<cpk_file>::res::read_all(void *destination)
{
    return archive.read_file_chunk(index, destination, get_size(), 0);
}

bool access<cpk_file>::res::read_chunk(void *destination, size_t count, size_t offset)
{
    return archive.read_file_chunk(index, destination, count, offset);
}

} // namespace zuk_resources
