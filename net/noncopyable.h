#pragma once

namespace tavo {

class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable &) = delete;
    noncopyable &operator=(const noncopyable &) = delete;
};

class nonmovable {
protected:
    nonmovable() = default;
    ~nonmovable() = default;

public:
    nonmovable(nonmovable &&) = delete;
    nonmovable &operator=(nonmovable &&) = delete;
};

} // namespace tavo
