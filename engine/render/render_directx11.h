#pragma once
// Placeholder back end kept for the start-up choice: it draws nothing.

#include "engine/render/render_api_interface.h"

namespace zuk_render {

class render_directx11 : public render_api_interface {
public:
    static render_directx11 &instance();
};

} // namespace zuk_render
