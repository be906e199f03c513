/*
 * Hands out the single back-end object, built on the first call.
 */
#include "engine/render/render_directx11.h"

namespace zuk_render {

render_directx11 &render_directx11::instance()
{
    static render_directx11 backend;
    return backend;
}

} // namespace zuk_render
