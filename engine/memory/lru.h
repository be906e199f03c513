#pragma once
// A cache of at most `Capacity` values keyed by name, most recently used first. The
// derived class creates values on demand (`on_access`) and disposes of them (`on_free`).
// Not thread-safe: the owner guards it.

#include "engine/memory/non_copyable.h"

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zuk_memory {

template <typename T, size_t Capacity = 64>
class lru : non_copyable {
public:
    virtual ~lru() = default;

    // The value of `name`, created when it is not cached (evicting the least recently
    // used entry when full). A null name or a failed creation gives a default value.
    T &access(const char *name);
    // Disposes of the value of `name` when it is cached.
    void free(const char *name);
    // Disposes of every value. Derived classes call it from their destructor.
    void clear();

    size_t size() const { return entries.size(); }
    bool contains(const char *name) const { return name && index.count(name) != 0; }

protected:
    // Fills `value` for `name`; false when it cannot be created.
    virtual bool on_access(const char *name, T *value) = 0;
    virtual bool on_free(const char *, T *) { return true; }

private:
    using entry = std::pair<std::string, T>;
    using list_type = std::list<entry>;

    T &null_value()
    {
        null = T{};
        return null;
    }

    list_type entries;
    std::map<std::string, typename list_type::iterator, std::less<>> index;
    T null{};
};

template <typename T, size_t Capacity>
T &lru<T, Capacity>::access(const char *name)
{
    if (!name)
        return null_value();
    auto found = index.find(std::string_view(name));
    if (found != index.end()) {
        entries.splice(entries.begin(), entries, found->second);
        return found->second->second;
    }
    if (entries.size() >= Capacity) {
        entry &last = entries.back();
        on_free(last.first.c_str(), &last.second);
        index.erase(last.first);
        entries.pop_back();
    }
    entries.emplace_front(name, T{});
    if (!on_access(name, &entries.front().second)) {
        entries.pop_front();
        return null_value();
    }
    index.emplace(name, entries.begin());
    return entries.front().second;
}

template <typename T, size_t Capacity>
void lru<T, Capacity>::free(const char *name)
{
    if (!name)
        return;
    auto found = index.find(std::string_view(name));
    if (found == index.end())
        return;
    auto position = found->second;
    on_free(position->first.c_str(), &position->second);
    index.erase(found);
    entries.erase(position);
}

template <typename T, size_t Capacity>
void lru<T, Capacity>::clear()
{
    for (entry &e : entries)
        on_free(e.first.c_str(), &e.second);
    entries.clear();
    index.clear();
}

} // namespace zuk_memory
