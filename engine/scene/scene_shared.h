#pragma once
// Handles on shared scene resources (shaders, textures, meshes, animations, post-process
// descriptions). Each type has one cache manager and one list of load functions, both
// process-wide and made on first use. Loading by name reads the whole file through the
// current resource provider and offers it to the type's load functions in order.

#include "engine/memory/load_budget.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/scene/shared_resource_cache.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zuk_scene {

// Takes the payload to fill, the whole file and the resource name; true when it accepted the data.
template <typename T> using load_function = bool (*)(T &payload, zuk_memory::tmp_buffer_ref &data, const char *name);

template <typename T> struct load_function_list {
    std::vector<load_function<T>> functions;
    // While false, the handles that load by name register their default loaders first.
    bool skip_default_loaders = false;
};

// The loaders a type registers before every load by name unless skip_default_loaders
// is set; specialised next to the payloads that have them.
template <typename T> struct default_load_functions {
    static void add() {}
};

// Reads a whole resource for the cache (or for a file it includes); its packed bytes join
// the load under way. When it cannot be opened or read, logs "<failure>: unable to access
// resource <name>" (or "read") and returns false.
bool read_scene_resource(const char *name, zuk_memory::tmp_buffer_ref &data,
                         const char *failure = "unable to load scene resource");
// Logs that no load function accepted the data of a name.
void log_unknown_scene_resource(const char *name);
// The current provider's resolved name of `name`, which keys the caches.
std::string resolve_scene_name(const char *name);

template <typename T> class scene_shared {
public:
    // The cache of T; free_resource calls the payload's release() when it has one.
    class shared_resources_manager : public zuk_resources::shared_resources<T, 8> {
    public:
        bool load_resource(const char *name, T &payload) override;
        bool free_resource(T &payload) override;
        // As the current provider resolves it: one file however it is spelled.
        std::string resolve_name(const char *name) override { return resolve_scene_name(name); }
    };

    scene_shared() = default;
    scene_shared(const scene_shared &other) = default;
    scene_shared &operator=(const scene_shared &other) = default;
    virtual ~scene_shared() { release(); }

    // Holds the entry of a name, loading it when it is not cached (the type's default
    // loaders are registered first). A null or empty name releases what is held and fails.
    bool load(const char *name);
    // Holds a new unnamed entry holding a copy of payload.
    void create(const T &payload);
    // Lets go of the held entry.
    void release() { ref.free(); }

    // The held entry's key; null when nothing or an unnamed entry is held.
    const char *get_name() const { return ref.get_name(); }
    T *get() const { return ref.get(); }
    bool empty() const { return ref.empty(); }
    const zuk_resources::shared_resource_ref<T> &get_ref() const { return ref; }

    static shared_resources_manager &get_resources_manager();
    static load_function_list<T> &get_load_functions();
    // Appends fn unless it is null or already listed.
    static void register_load_function(load_function<T> fn);

protected:
    zuk_resources::shared_resource_ref<T> ref;
};

// ---- implementation ----

template <typename T> bool scene_shared<T>::shared_resources_manager::load_resource(const char *name, T &payload)
{
    // One load of the file: its bytes join when it is read, those of the files it includes
    // as they are read. Past its limit the load functions unwind here and the cache frees
    // whatever the payload holds.
    zuk_memory::load_budget load(name ? name : "", 0);
    return load.run([&] {
        zuk_memory::tmp_buffer_ref data;
        if (!read_scene_resource(name, data))
            return false;
        // Copied: a load function may register others while the list is walked.
        const std::vector<load_function<T>> functions = get_load_functions().functions;
        for (load_function<T> fn : functions)
            if (fn(payload, data, name))
                return true;
        data.free();
        log_unknown_scene_resource(name);
        return false;
    });
}

template <typename T> bool scene_shared<T>::shared_resources_manager::free_resource(T &payload)
{
    if constexpr (requires { payload.release(); }) {
        payload.release();
        return true;
    } else {
        return false;
    }
}

template <typename T> bool scene_shared<T>::load(const char *name)
{
    if (!name || !*name) {
        release();
        return false;
    }
    const char *held = ref.get_name();
    if (held && get_resources_manager().get_table().make_key(name) == held)
        return true;
    release();
    if (!get_load_functions().skip_default_loaders)
        default_load_functions<T>::add();
    ref = get_resources_manager().access(name);
    return !ref.empty();
}

template <typename T> void scene_shared<T>::create(const T &payload)
{
    zuk_resources::shared_resource_ref<T> created = get_resources_manager().create();
    *created.get() = payload;
    ref = created;
}

template <typename T> typename scene_shared<T>::shared_resources_manager &scene_shared<T>::get_resources_manager()
{
    static shared_resources_manager manager;
    return manager;
}

template <typename T> load_function_list<T> &scene_shared<T>::get_load_functions()
{
    static load_function_list<T> list;
    return list;
}

template <typename T> void scene_shared<T>::register_load_function(load_function<T> fn)
{
    auto &list = get_load_functions().functions;
    if (fn && std::find(list.begin(), list.end(), fn) == list.end())
        list.push_back(fn);
}

} // namespace zuk_scene
