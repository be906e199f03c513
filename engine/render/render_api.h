#pragma once
// The current render back end, one per process. Written on the main thread only
// while the game thread is not running; read by every render call in between.

#include "engine/render/render_api_interface.h"

namespace zuk_render {

// The current back end; OpenGL from start-up, null only when no back end was available.
render_api_interface *get_render_api();

// Makes api current; refused (false, current kept) for null or an unavailable back end.
bool set_render_api(render_api_interface *api);

} // namespace zuk_render
