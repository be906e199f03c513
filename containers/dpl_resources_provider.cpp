#include "containers/dpl_resources_provider.h"

#include "containers/dpl_keys.h"
#include "containers/fhm_file.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"

#include <pugixml.hpp>

#include <cstring>
#include <new>

// One decoded entry or chunk, held in a pooled buffer for the resource's lifetime.
class dpl_resources_provider::res_data : public zuk_resources::resource_data {
public:
    zuk_memory::tmp_buffer_ref buffer;

    size_t get_size() override { return buffer.get_size(); }
    bool read_all(void *destination) override
    {
        if (buffer.empty() || !destination)
            return false;
        return buffer.copy_to(destination, buffer.get_size());
    }
    bool read_chunk(void *destination, size_t count, size_t offset) override
    {
        if (buffer.empty() || !destination)
            return false;
        return buffer.copy_to(destination, count, offset);
    }
    void release() override { delete this; }

private:
    ~res_data() override = default;
};

bool dpl_resources_provider::open()
{
    writer_section section(*this);
    index.clear();
    first_record.clear();
    archive.close();
    if (!archive.open("target/DATA.PAC"))
        return false;

    pugi::xml_document document;
    if (!load_xml(zuk_resources::get_resources_provider().access("DATA.PAC.xml"), document)) {
        zuk_log::get_log() << "unable to read the dpl index DATA.PAC.xml\n";
        return false;
    }
    pugi::xml_node root = document.child("dpl");
    if (!root) {
        zuk_log::get_log() << "the dpl index DATA.PAC.xml has no dpl element\n";
        return false;
    }
    std::string prefix;
    for (pugi::xml_node child : root.children()) {
        if (std::strcmp(child.name(), "path") == 0) {
            prefix = child.attribute("name").as_string();
        } else if (std::strcmp(child.name(), "entry") == 0) {
            // as_int reads decimal and "0x" hexadecimal.
            record r{prefix + child.attribute("name").as_string(), child.attribute("idx").as_int(0),
                     child.attribute("sub").as_int(-1)};
            first_record.emplace(r.name, index.size());
            index.push_back(std::move(r));
        }
    }
    // Entries stored raw are not scrambled: only a chunked archive that the index names
    // entries of needs the key table, and only then is it looked for.
    if (archive.is_chunked() && !index.empty() && !dpl_keys::get()) {
        index.clear(); // the key table's loader has said why
        first_record.clear();
        archive.close();
        return false;
    }
    return true;
}

const dpl_resources_provider::record *dpl_resources_provider::find(const char *name) const
{
    if (!name)
        return nullptr;
    auto it = first_record.find(name);
    return it == first_record.end() ? nullptr : &index[it->second];
}

dpl_resources_provider::res_data *dpl_resources_provider::decode_entry(int idx)
{
    auto *data = new res_data;
    if (!archive.read_file(idx, data->buffer)) {
        data->release(); // read_file has logged why
        return nullptr;
    }
    return data;
}

dpl_resources_provider::res_data *dpl_resources_provider::decode_chunk(int idx, int sub)
{
    res_data *whole = decode_entry(idx);
    if (!whole)
        return nullptr;
    fhm_file container;
    if (!container.open(whole)) { // takes the entry in every case
        zuk_log::get_log() << "dpl entry " << idx << " is not a readable fhm container\n";
        return nullptr;
    }
    // Only a chunk inside the entry gets a buffer; an empty chunk reads too, so that a
    // chunk that is not there fails rather than coming out empty.
    auto *data = new res_data;
    if (!container.read_chunk(sub, data->buffer)) {
        zuk_log::get_log() << "unable to read chunk " << sub << " of dpl entry " << idx << "\n";
        data->release();
        data = nullptr;
    }
    container.close(); // gives the whole entry back
    return data;
}

zuk_resources::resource_data *dpl_resources_provider::access(const char *name)
{
    reader_section section(*this);
    const record *r = find(name);
    if (!r)
        return nullptr;
    try {
        return r->sub < 0 ? decode_entry(r->idx) : decode_chunk(r->idx, r->sub);
    } catch (const zuk_memory::load_limit_reached &) {
        throw; // the load that reads stops at its boundary
    } catch (const std::bad_alloc &) {
        // Decoding borrows up to an entry's output size (1 GiB at most).
        zuk_log::get_log() << "unable to decode " << name << " from the dpl archive: out of memory\n";
        return nullptr;
    }
}

bool dpl_resources_provider::has(const char *name)
{
    reader_section section(*this);
    return find(name) != nullptr;
}

int dpl_resources_provider::get_resources_count()
{
    return static_cast<int>(index.size());
}

const char *dpl_resources_provider::get_resource_name(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= index.size())
        return nullptr;
    return index[static_cast<size_t>(i)].name.c_str();
}
