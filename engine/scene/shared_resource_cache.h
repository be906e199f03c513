#pragma once
// The named, reference-counted cache of one resource type. A name is loaded once;
// every access of it hands out a counted reference to the same payload, and the last
// release frees the payload and returns its slot to a pool. Names are keyed as the owner
// resolves them (every spelling of one file is one entry), lower-cased. Unnamed entries are
// made with create() and shared by copying references. The cache holds only entries that
// someone references, so it never outgrows what its holders keep. Game thread only; no locks.

#include "engine/log/log.h"
#include "engine/memory/non_copyable.h"

#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zuk_resources {

template <typename T> class resource_table;

// One counted reference to a cache entry; empty when `table` is null.
template <typename T> class shared_resource_ref {
public:
    shared_resource_ref() = default;
    shared_resource_ref(const shared_resource_ref &other);
    shared_resource_ref &operator=(const shared_resource_ref &other);
    ~shared_resource_ref() { free(); }

    // Releases the reference through its table and clears it.
    void free();
    bool empty() const { return table == nullptr; }
    T *get() const { return res; }
    // The entry's key, null for an empty reference or an unnamed entry.
    const char *get_name() const;
    // References currently held to the entry; 0 when empty.
    int get_ref_count() const;

    T *res = nullptr;
    typename resource_table<T>::element *slot = nullptr;
    resource_table<T> *table = nullptr;
};

// Elements in blocks of 8 whose addresses never change while the pool grows.
template <typename T> class slot_pool {
public:
    static constexpr int block_size = 8;
    using name_link = typename std::map<std::string, void *>::iterator;

    struct element {
        int block = -1;     // index of the block while in use, -1 while free
        int next_free = -1; // next element of the free list
        alignas(T) unsigned char storage[sizeof(T)];
        int ref_count = 0;
        bool named = false;
        name_link name{};

        T *payload() { return std::launder(reinterpret_cast<T *>(storage)); }
    };

    slot_pool() = default;
    slot_pool(const slot_pool &) = delete;
    slot_pool &operator=(const slot_pool &) = delete;
    // Every element has been returned by then; payloads are not destroyed here.
    ~slot_pool()
    {
        for (element *b : blocks)
            delete[] b;
    }

    // A default-constructed payload in a free element.
    element *allocate();
    // Destroys the payload and returns the element; false for an element not in use.
    bool free(element *e);

    int first_free = -1;
    int used = 0;
    std::vector<element *> blocks;
};

// The heap part of a cache, kept apart from its owner so that it can outlive it
// while references remain at exit.
template <typename T> class resource_table {
public:
    using element = typename slot_pool<T>::element;

    // Loads and frees payloads; implemented by each type's manager.
    class owner_interface {
    public:
        virtual bool load_resource(const char *name, T &payload) = 0;
        virtual bool free_resource(T &payload) = 0;
        // The name that `name` reaches, which keys its entry; by default the name itself.
        virtual std::string resolve_name(const char *name) { return name; }

    protected:
        ~owner_interface() = default;
    };

    explicit resource_table(owner_interface *o) : owner(o) {}

    // Finds or loads the entry of a name (keyed by make_key); empty on failure, in
    // which case nothing is kept and the next access tries again.
    shared_resource_ref<T> access(const char *name);
    // The key of a name: the owner's resolved name, lower-cased.
    std::string make_key(const char *name) const;
    // A new unnamed entry with a default payload and count 1.
    shared_resource_ref<T> create();
    // Releases one reference; the last one frees the entry.
    void free(shared_resource_ref<T> &ref);
    // A reference to the entry with the smallest key; empty when none is named.
    shared_resource_ref<T> get_first_resource();

    // Called by the owner's destructor.
    void detach_owner();
    // Counts one more reference to an element in use and returns it.
    shared_resource_ref<T> hand_out(element *e);

    int names_count() const { return static_cast<int>(names.size()); }

    std::map<std::string, void *> names; // key -> element (null while loading)
    slot_pool<T> pool;
    owner_interface *owner;
    bool unload_unused = true;
    bool lowercase_names = true;
    int count = 1; // the owner plus every entry
};

// The cache of one resource type; N is the number of elements per pool block.
template <typename T, int N = 8>
class shared_resources : private zuk_memory::non_copyable, public resource_table<T>::owner_interface {
    static_assert(N == slot_pool<T>::block_size, "pool blocks hold 8 elements");

public:
    shared_resources() : table(new resource_table<T>(this)) {}
    virtual ~shared_resources() { table->detach_owner(); }

    bool load_resource(const char *, T &) override { return false; }
    bool free_resource(T &) override { return false; }

    shared_resource_ref<T> access(const char *name) { return table->access(name); }
    shared_resource_ref<T> create() { return table->create(); }
    void free(shared_resource_ref<T> &ref) { table->free(ref); }
    shared_resource_ref<T> get_first_resource() { return table->get_first_resource(); }
    resource_table<T> &get_table() { return *table; }

private:
    resource_table<T> *table;
};

// ---- implementation ----

template <typename T> shared_resource_ref<T>::shared_resource_ref(const shared_resource_ref &other)
    : res(other.res), slot(other.slot), table(other.table)
{
    if (slot)
        ++slot->ref_count;
}

template <typename T> shared_resource_ref<T> &shared_resource_ref<T>::operator=(const shared_resource_ref &other)
{
    if (this == &other)
        return *this;
    // Take the new count first so that assigning a copy of the same entry never frees it.
    if (other.slot)
        ++other.slot->ref_count;
    free();
    res = other.res;
    slot = other.slot;
    table = other.table;
    return *this;
}

template <typename T> void shared_resource_ref<T>::free()
{
    if (table)
        table->free(*this);
    res = nullptr;
    slot = nullptr;
    table = nullptr;
}

template <typename T> const char *shared_resource_ref<T>::get_name() const
{
    if (!slot || !slot->named)
        return nullptr;
    return slot->name->first.c_str();
}

template <typename T> int shared_resource_ref<T>::get_ref_count() const
{
    return slot ? slot->ref_count : 0;
}

template <typename T> typename slot_pool<T>::element *slot_pool<T>::allocate()
{
    if (first_free == -1) {
        const int base = static_cast<int>(blocks.size()) * block_size;
        element *b = new element[block_size];
        for (int i = 0; i < block_size; ++i) {
            b[i].block = -1;
            b[i].next_free = i + 1 < block_size ? base + i + 1 : -1;
        }
        blocks.push_back(b);
        first_free = base;
    }
    const int index = first_free;
    element &e = blocks[static_cast<std::size_t>(index / block_size)][index % block_size];
    first_free = e.next_free;
    e.block = index / block_size;
    e.next_free = -1;
    ++used;
    new (e.storage) T();
    e.ref_count = 0;
    e.named = false;
    e.name = name_link{};
    return &e;
}

template <typename T> bool slot_pool<T>::free(element *e)
{
    if (!e || e->block < 0 || e->block >= static_cast<int>(blocks.size()))
        return false;
    element *start = blocks[static_cast<std::size_t>(e->block)];
    if (e < start || e - start >= block_size)
        return false;
    e->payload()->~T();
    e->next_free = first_free;
    first_free = e->block * block_size + static_cast<int>(e - start);
    e->block = -1;
    e->named = false;
    --used;
    return true;
}

template <typename T> shared_resource_ref<T> resource_table<T>::access(const char *name)
{
    shared_resource_ref<T> ref;
    if (!name || !owner)
        return ref;
    auto [it, inserted] = names.emplace(make_key(name), nullptr);
    if (!inserted) {
        // A null element is an entry still being loaded (a load asking for itself).
        if (!it->second)
            return ref;
        return hand_out(static_cast<element *>(it->second));
    }

    element *e = nullptr;
    const auto key_slot = it; // named apart: not every compiler captures a structured binding
    // Whatever a half-built payload created goes with it.
    const auto forget = [&] {
        if (e && owner)
            owner->free_resource(*e->payload());
        names.erase(key_slot);
        if (e)
            pool.free(e);
    };
    bool loaded = false;
    try {
        e = pool.allocate();
        it->second = e;
        // The file is opened under the name as the caller wrote it.
        loaded = owner->load_resource(name, *e->payload());
    } catch (...) {
        // An outer load's limit unwinds through here: nothing of the entry may stay.
        forget();
        throw;
    }
    if (!loaded) {
        forget();
        return ref;
    }
    e->named = true;
    e->name = it;
    ++count;
    return hand_out(e);
}

template <typename T> std::string resource_table<T>::make_key(const char *name) const
{
    std::string key = owner ? owner->resolve_name(name) : std::string(name);
    if (lowercase_names)
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return key;
}

template <typename T> shared_resource_ref<T> resource_table<T>::create()
{
    ++count;
    return hand_out(pool.allocate());
}

template <typename T> void resource_table<T>::free(shared_resource_ref<T> &ref)
{
    if (!ref.slot || ref.table != this)
        return;
    element *e = ref.slot;
    ref.res = nullptr;
    ref.slot = nullptr;
    ref.table = nullptr;

    if (--e->ref_count > 0)
        return;
    if (!unload_unused)
        return;
    if (count == 0)
        zuk_log::get_log() << "resource system failure\n";
    else
        --count;
    if (owner)
        owner->free_resource(*e->payload());
    if (e->named) {
        if (!owner)
            zuk_log::get_log() << "warning: unreleased resource " << e->name->first << "\n";
        names.erase(e->name);
    }
    pool.free(e);
    if (count == 0) {
        if (!owner)
            delete this;
        else
            zuk_log::get_log() << "resource system failure\n";
    }
}

template <typename T> shared_resource_ref<T> resource_table<T>::get_first_resource()
{
    for (auto &[key, value] : names)
        if (value)
            return hand_out(static_cast<element *>(value));
    return {};
}

template <typename T> shared_resource_ref<T> resource_table<T>::hand_out(element *e)
{
    ++e->ref_count;
    shared_resource_ref<T> ref;
    ref.res = e->payload();
    ref.slot = e;
    ref.table = this;
    return ref;
}

template <typename T> void resource_table<T>::detach_owner()
{
    owner = nullptr;
    if (count > 0)
        --count;
    if (count == 0)
        delete this;
}

} // namespace zuk_resources
