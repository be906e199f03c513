#pragma once
// A shared value: one T in its own 16-byte aligned block with a separate counter.
// Copies share the value; the last release destroys it and frees both blocks.
// Materials, post-processing and the renderer hold parameters and textures this way,
// so whoever keeps a copy changes what the others see. Game thread only.

#include <cstddef>
#include <new>
#include <utility>

namespace zuk_scene {

template <typename T> class proxy {
public:
    proxy() = default;
    // A new shared copy of value.
    explicit proxy(const T &value) { hold(new (allocate()) T(value)); }
    proxy(const proxy &other) : object(other.object), count(other.count)
    {
        if (count)
            ++*count;
    }
    proxy &operator=(const proxy &other)
    {
        if (this == &other || object == other.object)
            return *this;
        free();
        object = other.object;
        count = other.count;
        if (count)
            ++*count;
        return *this;
    }
    ~proxy() { free(); }

    // Drops this holder's share; the last one destroys the value.
    void free()
    {
        if (!count)
            return;
        if (--*count <= 0) {
            object->~T();
            ::operator delete(static_cast<void *>(object), std::align_val_t(alignment));
            delete count;
        }
        object = nullptr;
        count = nullptr;
    }
    // Replaces the held value by a new default-constructed one (shared with no one).
    void create()
    {
        T *fresh = new (allocate()) T();
        free();
        hold(fresh);
    }

    // Exchanges what the two hold; no count changes.
    void swap(proxy &other) noexcept
    {
        std::swap(object, other.object);
        std::swap(count, other.count);
    }

    bool empty() const { return object == nullptr; }
    T *get() const { return object; }
    T *operator->() const { return object; }
    T &operator*() const { return *object; }
    // Holders of the value; 0 when empty.
    int get_count() const { return count ? *count : 0; }

    // The process-wide empty holder, emptied again on every call.
    static proxy &get_empty()
    {
        static proxy empty_proxy;
        empty_proxy.free();
        return empty_proxy;
    }

private:
    static constexpr std::size_t alignment = alignof(T) > 16 ? alignof(T) : 16;

    static void *allocate() { return ::operator new(sizeof(T), std::align_val_t(alignment)); }
    void hold(T *value)
    {
        object = value;
        count = new int(1);
    }

    T *object = nullptr;
    int *count = nullptr;
};

} // namespace zuk_scene
