#pragma once
// Shared set-up of the 2-D layer tests on the capturing back end: our ui shader from the
// program's data folder among the in-memory files, a layer made for each test and dropped
// before the back end goes, and readers of what each draw uploaded.

#include "renderer/gui/render.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui_test {

// An FHM container of these chunks, in order.
inline std::string container(const std::vector<std::string> &chunks)
{
    fixtures::fhm_writer writer;
    for (const std::string &c : chunks)
        writer.root().chunk(c);
    return writer.bytes();
}

// A texture chunk of a served 4 x 4 image under that id.
inline std::string texture_chunk(uint32_t id)
{
    return fixtures::make_nut(id, fixtures::dds_red_green_4x4()).blob();
}

// One draw and the uniform arrays uploaded for it (4 floats per element).
struct batch {
    test_support::render_call call;
    std::vector<float> place;
    std::vector<float> source;
};

class ui_layer_test : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        files.add("shaders/ui.nsh", test_support::read_program_data("shaders/ui.nsh"));
        layer = std::make_unique<gui::render>();
    }
    void TearDown() override
    {
        layer.reset();
        served_textures_test::TearDown();
    }

    // A layer sized to the window and initialised, as the scene does at its first resize.
    void open(int width, int height)
    {
        layer->width = width;
        layer->height = height;
        layer->init();
    }

    // Every draw since the calls were last cleared, with the arrays set just before it.
    std::vector<batch> batches() const
    {
        const zuk_render::shader &program = layer->material.passes.at(0).shader.get()->shader;
        const int place = program.get_uniform_idx("place");
        const int source = program.get_uniform_idx("source");
        std::vector<batch> found;
        batch next;
        for (const test_support::render_call &call : api.calls) {
            if (call.name == "set_uniform" && call.args[0] == program.uniform_buffer) {
                if (call.args[1] == place)
                    next.place = call.floats;
                else if (call.args[1] == source)
                    next.source = call.floats;
            } else if (call.name == "draw") {
                next.call = call;
                found.push_back(next);
                next = batch();
            }
        }
        return found;
    }

    std::unique_ptr<gui::render> layer;
};

} // namespace gui_test
