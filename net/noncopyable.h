/*
 * Supplies a base that makes derived classes unmovable, and gives an engine type a local name.
 */
#pragma once

#include "engine/memory/non_copyable.h"

namespace tavo {

using noncopyable = zuk_memory::non_copyable;

class nonmovable {
protected:
    nonmovable() = default;
    ~nonmovable() = default;

public:
    // Declaring the moves, even as deleted, deletes the implicit copies as well.
    nonmovable(nonmovable &&) = delete;
    nonmovable &operator=(nonmovable &&) = delete;
};

} // namespace tavo
