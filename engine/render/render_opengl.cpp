#include "engine/render/render_opengl.h"

namespace zuk_render {

render_opengl &render_opengl::instance()
{
    static render_opengl backend;
    return backend;
}

} // namespace zuk_render
