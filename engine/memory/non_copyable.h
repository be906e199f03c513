#pragma once

namespace zuk_memory {

// Base of objects that own something and must not be duplicated.
class non_copyable {
protected:
    non_copyable() = default;
    ~non_copyable() = default;

public:
    non_copyable(const non_copyable &) = delete;
    non_copyable &operator=(const non_copyable &) = delete;
};

} // namespace zuk_memory
