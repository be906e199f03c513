#include "engine/render/render_api.h"

#include "engine/render/render_directx11.h"
#include "engine/render/render_opengl.h"

namespace zuk_render {

namespace {

// OpenGL when it says it is available, else the placeholder, else none.
render_api_interface *choose_start_api()
{
    if (render_opengl::instance().is_available())
        return &render_opengl::instance();
    if (render_directx11::instance().is_available())
        return &render_directx11::instance();
    return nullptr;
}

render_api_interface *&current_api()
{
    static render_api_interface *api = choose_start_api();
    return api;
}

// Makes the choice at start-up, before main, as the program expects.
[[maybe_unused]] const bool chosen_at_start = (current_api(), true);

} // namespace

render_api_interface *get_render_api() { return current_api(); }

bool set_render_api(render_api_interface *api)
{
    if (!api || !api->is_available())
        return false;
    current_api() = api;
    return true;
}

} // namespace zuk_render
