#pragma once
// The OpenGL back end, on a compatibility context current on the calling thread.
// All its state lives in the module; only the thread owning the context may call it.

#include "engine/render/render_api_interface.h"

namespace zuk_render {

class render_opengl : public render_api_interface {
public:
    static render_opengl &instance();

    bool is_available() override { return true; }
};

} // namespace zuk_render
