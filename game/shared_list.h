#pragma once
// A list that many records name, held once: a copy shares the items instead of copying them,
// and nobody changes them after they are made. A type's weapon list named by every object of
// the type, a mission path followed by every vehicle on it.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace game {

template <class T> class shared_list {
public:
    shared_list() = default;
    // Takes the items over; an empty list holds nothing.
    shared_list(std::vector<T> list) // NOLINT: a list is a shared_list wherever one is asked for
        : items(list.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(list)))
    {
    }
    shared_list(std::initializer_list<T> list) : shared_list(std::vector<T>(list)) {}

    const std::vector<T> &get() const { return items ? *items : none(); }
    size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const T &operator[](size_t i) const { return get()[i]; }
    const T &front() const { return get().front(); }
    const T &back() const { return get().back(); }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }

private:
    static const std::vector<T> &none()
    {
        static const std::vector<T> empty_list;
        return empty_list;
    }

    std::shared_ptr<const std::vector<T>> items;
};

} // namespace game
