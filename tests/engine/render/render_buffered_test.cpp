/*
 * Checks a render back end that records calls on one thread and replays them into another back end
 * on a second one. Calls go into the frame being recorded, commit offers that frame, push takes it
 * on the replaying side, and execute sends its commands to a capturing back end whose call list
 * the tests inspect. The recorder gives out its own ids at once, and the replay swaps them for the
 * real handles. The tests cover order, data copies, id reuse, failed creates, size limits and the
 * handover between threads.
 */
#include "engine/render/render_buffered.h"

#include "engine/memory/load_budget.h"
#include "engine/render/render_api.h"
#include "engine/render/texture.h"

#include "tests/support/capture_log.h"
#include "tests/support/capturing_render_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace zuk_render {
namespace {

using test_support::capturing_render_api;
using test_support::render_call;

// Holds an array, a uniform hidden in a comment and a built-in matrix, so that a reader of the
// text must count the first, skip the second and leave out the third.
const char *const vertex_text = "uniform mat4 bones[4];\n"
                                "uniform vec4 tint; // uniform float hidden;\n"
                                "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
// Declares tint a second time, which must not list it twice, and adds two kinds of sampler.
const char *const pixel_text = "uniform sampler2D diffuse;\n"
                               "uniform vec4 tint;\n"
                               "uniform samplerCube sky;\n"
                               "void main() { gl_FragColor = tint; }\n";

class recorder_test : public ::testing::Test {
protected:
    // Declared before the recorder, so it is destroyed after it; the recorder holds a pointer to
    // it.
    capturing_render_api backend;
    std::unique_ptr<render_buffered> recorder;

    void SetUp() override
    {
        // The limits and formats are set before the recorder is made, so it finds these values
        // whenever it chooses to read them.
        backend.max_texture_dimension = 2048;
        backend.max_target_attachments = 4;
        backend.max_target_msaa = 8;
        backend.supported_formats[10] = false;
        backend.supported_formats[40] = true;
        recorder = std::make_unique<render_buffered>(&backend);
    }

    // One whole frame cycle with nothing overlapping: commit, push, execute.
    void cycle()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(recorder->commit());
        ASSERT_TRUE(recorder->push());
        recorder->execute();
    }

    // Looks up a real handle by walking the captured calls backwards; args[0] of a create is the
    // handle it returned. With nth_from_last 0 it finds the newest create of that name, with 1 the
    // one before.
    int real(const char *create_name, int nth_from_last = 0) const
    {
        int seen = 0;
        for (auto it = backend.calls.rbegin(); it != backend.calls.rend(); ++it)
            if (it->name == create_name && seen++ == nth_from_last)
                return static_cast<int>(it->args[0]);
        // -2 differs from a real handle and from -1, which stands for a failed create, so a
        // missing call cannot match by accident.
        return -2;
    }
};

TEST_F(recorder_test, answers_limits_formats_and_uniforms_on_the_recording_thread)
{
    EXPECT_TRUE(recorder->is_available());
    EXPECT_EQ(recorder->get_max_texture_dimension(), 2048u);
    EXPECT_EQ(recorder->get_max_target_attachments(), 4u);
    EXPECT_EQ(recorder->get_max_target_msaa(), 8u);
    EXPECT_TRUE(recorder->is_texture_format_supported(texture_format::color_rgba));
    EXPECT_FALSE(recorder->is_texture_format_supported(texture_format::dxt1));
    EXPECT_TRUE(recorder->is_texture_format_supported(static_cast<texture_format>(40)));
    EXPECT_FALSE(recorder->is_texture_format_supported(static_cast<texture_format>(64)));

    const std::size_t calls_before = backend.calls.size();
    const int shader = recorder->create_shader(vertex_text, pixel_text);
    // Known at once, in declaration order, vertex stage first, the engine matrix and
    // the commented-out declaration left out, the shared name listed once.
    ASSERT_EQ(recorder->get_uniforms_count(shader), 4);
    const char *names[] = {"bones", "tint", "diffuse", "sky"};
    const uniform_type types[] = {uniform_type::mat4, uniform_type::vec4, uniform_type::sampler2d,
                                  uniform_type::sampler_cube};
    for (int i = 0; i < 4; ++i) {
        const uniform u = recorder->get_uniform(shader, i);
        EXPECT_EQ(u.name, names[i]);
        EXPECT_EQ(u.type, types[i]);
        // A uniform that is not an array reports size 1.
        EXPECT_EQ(u.array_size, i == 0 ? 4 : 1);
    }
    // No shader has the next id, so it has no uniforms.
    EXPECT_EQ(recorder->get_uniforms_count(shader + 1), 0);
    // Nothing reaches the back end until the replay.
    EXPECT_EQ(backend.calls.size(), calls_before);
}

TEST_F(recorder_test, unsupported_reads_log_and_record_nothing)
{
    test_support::capture_log log;
    const int vb = recorder->create_vertex_buffer(nullptr, 4, 4, usage_hint::static_draw);
    // Taken after the create, so the later comparison shows that a refused read leaves no command
    // behind.
    const std::size_t size = recorder->get_recorded_size();
    unsigned char out[64];
    EXPECT_FALSE(recorder->get_vertex_data(vb, out));
    EXPECT_FALSE(recorder->get_index_data(vb, out));
    EXPECT_FALSE(recorder->get_texture_data(vb, 0, 0, 1, 1, out));
    EXPECT_EQ(recorder->get_recorded_size(), size);
    EXPECT_TRUE(log.contains("get_vertex_data is not supported in render_buffered\n"));
    EXPECT_TRUE(log.contains("get_index_data is not supported in render_buffered\n"));
    EXPECT_TRUE(log.contains("get_texture_data is not supported in render_buffered\n"));
}

TEST_F(recorder_test, replays_a_frame_in_order_with_real_handles_and_the_same_data)
{
    const float vertices[6] = {0, 1, 2, 3, 4, 5};
    const float moved[6] = {9, 8, 7, 6, 5, 4};
    const std::uint16_t indices[3] = {0, 1, 2};
    unsigned char pixels[4 * 4 * 4];
    // Products above 255 wrap, which does no harm: neighbouring bytes still differ, so shifted or
    // cut data shows.
    for (unsigned i = 0; i < sizeof(pixels); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    // Twice as long as one 4x4 dxt1 block. The replayed data must be the first 8 bytes only, which
    // proves that the size comes from the format.
    unsigned char block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char faces_data[6][4];
    const void *faces[6];
    for (int side = 0; side < 6; ++side) {
        std::memset(faces_data[side], 10 + side, 4);
        faces[side] = faces_data[side];
    }

    const int vb = recorder->create_vertex_buffer(vertices, 12, 2, usage_hint::dynamic_draw);
    vertex_layout layout;
    layout.texcoord[2] = {8, 1, 0, vertex_atrib_type::half_float};
    recorder->set_vertex_layout(vb, layout);
    recorder->update_vertex_buffer(vb, moved);
    const int ib = recorder->create_index_buffer(indices, 2, 3, usage_hint::static_draw);
    const int tex = recorder->create_texture(pixels, 4, 4, texture_format::color_rgba, 1);
    const int dxt = recorder->create_texture(block, 4, 4, texture_format::dxt1, 1);
    // A 4x4 region of a block format is one 8-byte block.
    recorder->update_texture(dxt, block, 0, 0, 4, 4, 0);
    const int cube = recorder->create_cubemap(faces, 1, texture_format::color_rgba, 1);
    recorder->set_texture_filter(tex, 0, 1, 0, 4);
    recorder->set_texture_wrap(tex, wrap_mode::repeat, wrap_mode::mirrored_repeat);
    const int shader = recorder->create_shader(vertex_text, pixel_text);
    const int ub = recorder->create_uniform_buffer(shader);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1};
    // Index 1 is tint, because the vertex text declares bones first.
    recorder->set_uniform(ub, 1, tint, 4);
    const int textures[2] = {tex, cube};
    const cubemap_side sides[2] = {cubemap_side::whole, cubemap_side::neg_y};
    const int target = recorder->create_target(4, 4, 2, textures, sides, 2, -1);

    viewport_state clear_state;
    clear_state.target = target;
    clear_state.clear_color[1] = 0.5f;
    recorder->clear(clear_state, true, false, true);
    render_state state;
    state.vertex_buffer = vb;
    state.index_buffer = ib;
    state.textures[0] = tex;
    state.textures[3] = cube;
    state.shader = shader;
    state.uniform_buffer = ub;
    state.viewport.target = target;
    state.count = 3;
    state.modelview[5] = 2.5f;
    recorder->draw(state);
    recorder->resolve_target(target);
    recorder->invalidate_cached_state();
    recorder->apply_state(state);

    EXPECT_GT(recorder->get_recorded_size(), 0u);
    cycle();
    // The size is that of the frame being recorded, and a new, empty one began with the commit.
    EXPECT_EQ(recorder->get_recorded_size(), 0u);

    // The uniform queries are left out of the comparison, so the list holds only what was
    // recorded.
    EXPECT_EQ(backend.names({"get_uniforms_count", "get_uniform"}),
              "create_vertex_buffer set_vertex_layout update_vertex_buffer create_index_buffer create_texture "
              "create_texture update_texture create_cubemap set_texture_filter set_texture_wrap create_shader "
              "create_uniform_buffer set_uniform create_target clear draw resolve_target invalidate_cached_state "
              "apply_state");
    EXPECT_TRUE(backend.errors.empty()) << backend.errors.front();

    // Real handles start at 1000 in the capturing back end, so a recorder id passed on by mistake
    // would be noticed.
    const int real_vb = static_cast<int>(backend.calls[0].args[0]);
    EXPECT_GE(real_vb, 1000);
    // The arguments are the handle, the stride, the vertex count and the usage, with dynamic_draw
    // as 1.
    EXPECT_EQ(backend.calls[0].args, (std::vector<long long>{real_vb, 12, 2, 1}));
    EXPECT_EQ(0, std::memcmp(backend.calls[0].data.data(), vertices, sizeof(vertices)));
    EXPECT_EQ(backend.calls[1].layout.texcoord[2].offset, 8);
    EXPECT_EQ(backend.calls[1].layout.texcoord[2].type, vertex_atrib_type::half_float);
    EXPECT_EQ(0, std::memcmp(backend.calls[2].data.data(), moved, sizeof(moved)));
    EXPECT_EQ(backend.calls[3].data.size(), 6u);
    EXPECT_EQ(backend.calls[4].data, std::vector<unsigned char>(pixels, pixels + sizeof(pixels)));
    EXPECT_EQ(backend.calls[5].data, std::vector<unsigned char>(block, block + 8));
    EXPECT_EQ(backend.calls[6].data, std::vector<unsigned char>(block, block + 8));
    // Six 1x1 faces of 4 bytes are joined in order. Face 3 was filled with 10 + 3, so byte 12 must
    // be 13.
    ASSERT_EQ(backend.calls[7].data.size(), 24u);
    EXPECT_EQ(backend.calls[7].data[4 * 3], 13);
    // The dxt1 texture was created after this one, so tex is the last but one create_texture.
    EXPECT_EQ(backend.calls[8].args, (std::vector<long long>{real("create_texture", 1), 0, 1, 0, 4}));
    EXPECT_EQ(backend.calls[9].args, (std::vector<long long>{real("create_texture", 1), 1, 2}));
    const std::string shader_text(backend.calls[10].data.begin(), backend.calls[10].data.end());
    // Both stages are captured as one string with a zero byte between them.
    EXPECT_EQ(shader_text, std::string(vertex_text) + '\0' + pixel_text);
    const render_call *uniform_call = backend.last("set_uniform");
    EXPECT_EQ(uniform_call->args, (std::vector<long long>{real("create_uniform_buffer"), 1, 4}));
    EXPECT_EQ(uniform_call->floats, std::vector<float>(tint, tint + 4));
    const render_call *target_call = backend.last("create_target");
    // After the handle come the size, 2 samples, 2 colour textures and -1 for no depth. Then each
    // texture is followed by its side: -1 for whole, 3 for neg_y.
    EXPECT_EQ(target_call->args, (std::vector<long long>{real("create_target"), 4, 4, 2, 2, -1,
                                                         real("create_texture", 1), -1, real("create_cubemap"), 3}));

    const render_call *clear_call = backend.last("clear");
    EXPECT_EQ(clear_call->args, (std::vector<long long>{1, 0, 1}));
    EXPECT_EQ(clear_call->state.viewport.target, real("create_target"));
    EXPECT_EQ(clear_call->state.viewport.clear_color[1], 0.5f);
    // Both calls carry a whole render_state. Each id in it must have become a real handle, an
    // unused slot must stay -1, and plain values such as count must pass through unchanged.
    for (const char *name : {"draw", "apply_state"}) {
        const render_state &replayed = backend.last(name)->state;
        EXPECT_EQ(replayed.vertex_buffer, real_vb);
        EXPECT_EQ(replayed.index_buffer, real("create_index_buffer"));
        EXPECT_EQ(replayed.textures[0], real("create_texture", 1));
        EXPECT_EQ(replayed.textures[3], real("create_cubemap"));
        EXPECT_EQ(replayed.textures[1], -1);
        EXPECT_EQ(replayed.shader, real("create_shader"));
        EXPECT_EQ(replayed.uniform_buffer, real("create_uniform_buffer"));
        EXPECT_EQ(replayed.viewport.target, real("create_target"));
        EXPECT_EQ(replayed.count, 3);
        EXPECT_EQ(replayed.modelview[5], 2.5f);
    }
}

TEST_F(recorder_test, an_object_made_and_removed_in_one_frame_frees_its_id_for_frame_n_plus_3)
{
    const int t = recorder->create_texture(nullptr, 4, 4, texture_format::color_rgba, 0);
    render_state state;
    state.textures[0] = t;
    recorder->draw(state);
    recorder->remove_texture(t);
    // The create, the draw that uses it and the removal all fall into frame N, so the replay must
    // give the draw its handle before the object goes.
    cycle();
    EXPECT_EQ(backend.names(), "create_texture draw remove_texture");
    EXPECT_EQ(backend.calls[1].state.textures[0], backend.calls[0].args[0]);
    EXPECT_EQ(backend.calls[2].args[0], backend.calls[0].args[0]);
    EXPECT_EQ(backend.alive_count(), 0);

    // Frames N+1 and N+2 must not get the id back yet; frame N+3 may.
    for (int frame = 1; frame <= 2; ++frame) {
        // The creates in these two frames must take other ids, although frame N has already been
        // replayed: the wait is counted in frames.
        EXPECT_NE(recorder->create_texture(nullptr, 4, 4, texture_format::color_rgba, 0), t) << frame;
        cycle();
    }
    EXPECT_EQ(recorder->create_texture(nullptr, 4, 4, texture_format::color_rgba, 0), t);
    cycle();
    EXPECT_TRUE(backend.errors.empty());
}

TEST_F(recorder_test, an_id_taken_while_the_previous_frame_replays_gets_its_own_handle)
{
    const int a = recorder->create_vertex_buffer(nullptr, 4, 1, usage_hint::static_draw);
    ASSERT_TRUE(recorder->commit());
    ASSERT_TRUE(recorder->push());
    // Frame N+1 starts before frame N is replayed.
    const int b = recorder->create_vertex_buffer(nullptr, 4, 1, usage_hint::static_draw);
    // Frame N is replayed only now, with the create of b already waiting in frame N+1. The handle
    // for a must go to a and not to the id taken in between.
    recorder->execute();
    render_state state;
    state.vertex_buffer = a;
    state.index_buffer = -1;
    recorder->draw(state);
    state.vertex_buffer = b;
    recorder->draw(state);
    // Frame N+1 holds the create of b and both draws. The second cycle replays an empty frame,
    // which must add no call.
    cycle();
    cycle();
    ASSERT_EQ(backend.count("draw"), 2);
    // Calls 0 and 1 are the creates of a and b, calls 2 and 3 the draws that use them.
    EXPECT_EQ(backend.calls[2].state.vertex_buffer, backend.calls[0].args[0]);
    EXPECT_EQ(backend.calls[3].state.vertex_buffer, backend.calls[1].args[0]);
    EXPECT_TRUE(backend.errors.empty());
}

TEST_F(recorder_test, a_failed_create_skips_the_commands_on_its_id_and_never_hands_it_out_again)
{
    // The next two creates to reach the back end return -1. In replay order these are the vertex
    // buffer and the shader, so the uniform buffer succeeds.
    backend.fail_creates = 2;
    const int vb = recorder->create_vertex_buffer(nullptr, 8, 2, usage_hint::static_draw);
    const int shader = recorder->create_shader(vertex_text, pixel_text);
    const int ub = recorder->create_uniform_buffer(shader);
    const float zeros[16] = {};
    recorder->set_vertex_layout(vb, vertex_layout{});
    recorder->update_vertex_buffer(vb, zeros);
    recorder->set_uniform(ub, 0, zeros, 16);
    render_state state;
    state.vertex_buffer = vb;
    recorder->draw(state);
    // The removals of failed ids are skipped in the replay too, since there is no real object to
    // remove.
    recorder->remove_vertex_buffer(vb);
    recorder->remove_shader(shader);
    cycle();

    // The uniform buffer was made for a shader that does not exist (-1): that is the
    // back end's business; the failed ids' own commands are skipped.
    EXPECT_EQ(backend.names(), "create_vertex_buffer create_shader create_uniform_buffer set_uniform draw");
    EXPECT_EQ(backend.calls[0].args[0], -1);
    EXPECT_EQ(backend.calls[2].args[1], -1);
    // The draw is not dropped; it goes on with -1 in place of the failed buffer.
    EXPECT_EQ(backend.last("draw")->state.vertex_buffer, -1);

    // Five frames go past the three after which a removed id may return, so a failed id that was
    // merely delayed would turn up here.
    for (int frame = 0; frame < 5; ++frame) {
        const int id = recorder->create_index_buffer(nullptr, 2, 3, usage_hint::static_draw);
        EXPECT_NE(id, vb);
        EXPECT_NE(id, shader);
        recorder->remove_index_buffer(id);
        cycle();
    }
}

TEST_F(recorder_test, a_set_uniform_on_a_failed_uniform_buffer_is_skipped)
{
    const int shader = recorder->create_shader(vertex_text, pixel_text);
    backend.fail_creates = 0;
    // The shader is created in a frame of its own, so the failure set next hits only the uniform
    // buffer.
    cycle();
    backend.fail_creates = 1;
    const int ub = recorder->create_uniform_buffer(shader);
    const float values[4] = {1, 2, 3, 4};
    recorder->set_uniform(ub, 1, values, 4);
    cycle();
    EXPECT_EQ(backend.count("set_uniform"), 0);
    EXPECT_EQ(backend.count("create_uniform_buffer"), 1);
}

TEST_F(recorder_test, commit_and_push_keep_frames_whole_when_one_side_runs_ahead)
{
    // Nothing has been committed yet, so there is no frame to take.
    EXPECT_FALSE(recorder->push());
    recorder->invalidate_cached_state();
    ASSERT_TRUE(recorder->commit());
    // Resolving -1, no target, must not reach the back end: the final list holds the clear but no
    // resolve.
    recorder->resolve_target(-1);
    recorder->clear(viewport_state{}, true, true, false);
    // The main thread has not taken the last frame: the recording simply goes on.
    EXPECT_FALSE(recorder->commit());
    // The refused commit must keep what has been recorded; the clear is still there and goes out
    // with the next frame.
    EXPECT_GT(recorder->get_recorded_size(), 0u);
    ASSERT_TRUE(recorder->push());
    // A second push before anything new was committed takes nothing.
    EXPECT_FALSE(recorder->push());
    recorder->execute();
    // Only the frame offered by the first commit is replayed.
    EXPECT_EQ(backend.names(), "invalidate_cached_state");
    recorder->apply_state(render_state{});
    cycle();
    // The second frame joins what was recorded before the refused commit with what came after it.
    EXPECT_EQ(backend.names(), "invalidate_cached_state clear apply_state");
}

// Many frames of creates, draws and removes with the replay of each frame overlapping
// the recording of the next: the back end must never see a dead or foreign handle,
// an id must never name two live objects, and at the end nothing may be left.
TEST_F(recorder_test, ids_are_reused_only_when_safe_over_many_overlapping_frames)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random(1234);
    enum kind { vb, ib, tex, target, kinds };
    // The test's own record of live ids. One map for all kinds means that an id may not name two
    // live objects even of different kinds.
    std::map<int, kind> alive;
    int reused = 0;
    std::map<int, int> ever_used;
    auto create = [&](kind k) {
        int id;
        switch (k) {
        case vb: id = recorder->create_vertex_buffer(nullptr, 16, 3, usage_hint::static_draw); break;
        case ib: id = recorder->create_index_buffer(nullptr, 2, 3, usage_hint::static_draw); break;
        case tex: id = recorder->create_texture(nullptr, 2, 2, texture_format::color_rgba, 0); break;
        default: id = recorder->create_target(2, 2, 0, nullptr, nullptr, 0, -1); break;
        }
        // Leaves only the lambda when it fails, and does so before the id is entered in the map.
        ASSERT_EQ(alive.count(id), 0u) << "id " << id << " handed out while alive";
        // Adds 1 when the id had been handed out before. The total shows at the end that reuse
        // really happened.
        reused += ever_used[id]++ > 0;
        alive[id] = k;
    };
    auto remove = [&](int id) {
        switch (alive[id]) {
        case vb: recorder->remove_vertex_buffer(id); break;
        case ib: recorder->remove_index_buffer(id); break;
        case tex: recorder->remove_texture(id); break;
        default: recorder->remove_target(id); break;
        }
        alive.erase(id);
    };
    auto pick = [&](kind k) {
        std::vector<int> ids;
        for (const auto &[id, what] : alive)
            if (what == k)
                ids.push_back(id);
        // -1 when nothing of that kind is alive, which a render_state reads as unset.
        return ids.empty() ? -1 : ids[random() % ids.size()];
    };
    auto record_some = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const unsigned what = random() % 10;
            // Of ten equal chances four create, three remove and three draw. With nothing alive
            // the removals become draws.
            if (what < 4) {
                create(static_cast<kind>(random() % kinds));
            } else if (what < 7 && !alive.empty()) {
                auto it = alive.begin();
                std::advance(it, static_cast<long>(random() % alive.size()));
                remove(it->first);
            } else {
                render_state state;
                state.vertex_buffer = pick(vb);
                state.index_buffer = pick(ib);
                state.textures[random() % 8] = pick(tex);
                state.viewport.target = pick(target);
                recorder->draw(state);
            }
        }
    };

    record_some(20);
    // One frame is offered before the loop, so its first push has something to take.
    ASSERT_TRUE(recorder->commit());
    for (int frame = 0; frame < 300; ++frame) {
        ASSERT_TRUE(recorder->push());
        // Recorded after the push and before the execute: ids are taken and freed while the older
        // frame has not been replayed, the case in which early reuse would mix up handles.
        record_some(10); // the game thread records on while the main thread replays
        recorder->execute();
        record_some(10);
        // Must succeed, because the push at the top of this round took the earlier frame.
        ASSERT_TRUE(recorder->commit());
    }
    while (!alive.empty())
        remove(alive.begin()->first);
    // The loop left one frame waiting. The first round replays it and commits the removals, the
    // second replays those, and the rest run empty. The results are not checked, since only the
    // final state matters.
    for (int frame = 0; frame < 4; ++frame) {
        recorder->push();
        recorder->execute();
        recorder->commit();
    }

    // Lower bounds on reuse and draws keep the test from passing without doing the work it is
    // about.
    EXPECT_GT(reused, 50);
    EXPECT_GT(backend.count("draw"), 500);
    EXPECT_TRUE(backend.errors.empty()) << backend.errors.size() << " errors, first: " << backend.errors.front();
    EXPECT_EQ(backend.alive_count(), 0);
}

// The real thing: a game thread records and commits, the main thread pushes and
// executes, handing frames over through one flag as the application shell does.
// The recording holds what a load uploads until the frame is replayed, after the load has
// closed: those bytes count toward the load, which stops at its limit as a refused allocation
// stops it. The same upload outside a load records as before.
TEST_F(recorder_test, uploads_recorded_during_a_load_count_toward_it)
{
    // Made before the load opens and without pixels, so only the bands below count toward the
    // load.
    const int texture = recorder->create_texture(nullptr, 1024, 1024, texture_format::color_rgba, 1);
    const std::vector<std::uint8_t> band(std::size_t(1024) * 256 * 4, 7); // 1 MiB
    test_support::capture_log log;
    int recorded = 0;
    {
        zuk_memory::load_budget load("bands.tga", 0); // its fixed allowance of 16 MiB
        // The run ends early and returns false when an upload passes the limit; the rest of the
        // loop is then not reached.
        const bool finished = load.run([&] {
            for (int i = 0; i < 64; ++i) {
                recorder->update_texture(texture, band.data(), 0, 0, 1024, 256, 0);
                // Counted only after the upload returns, so the one that breaks the limit is not
                // included.
                ++recorded;
            }
        });
        EXPECT_FALSE(finished);
        EXPECT_TRUE(load.is_spent());
        EXPECT_EQ(recorded, 16) << "sixteen bands fill the 16 MiB exactly; the seventeenth passes it";
        // The 4096 bytes allow for the command words stored beside the pixel data.
        EXPECT_LE(recorder->get_recorded_size(), load.get_limit() + 4096) << "and their command words";
    }
    EXPECT_TRUE(log.contains("bands.tga: the load reached its limit")) << log.text();

    const std::size_t before = recorder->get_recorded_size();
    recorder->update_texture(texture, band.data(), 0, 0, 1024, 256, 0);
    // The frame must grow by at least the whole band, now that no load is open to refuse it.
    EXPECT_GT(recorder->get_recorded_size(), before + band.size() - 1);
    cycle();
    // The sixteen bands from the stopped load and the one recorded later.
    EXPECT_EQ(backend.count("update_texture"), recorded + 1) << "what was recorded replays whole";
}

// A reader asks before it decodes pixels for the current back end: the recording keeps what
// it is handed, so the pixels must fit the load, to the byte, and past it the load stops with
// its one line and nothing allocated; a back end that takes them at once never refuses.
TEST_F(recorder_test, pixels_about_to_be_decoded_must_fit_the_load_only_where_the_back_end_keeps_them)
{
    zuk_render::render_api_interface *previous = zuk_render::get_render_api();
    // The same questions go to both kinds of back end. They must agree on the exact size and
    // differ one byte beyond it.
    const struct {
        const char *what;
        zuk_render::render_api_interface *api;
        bool past_fits;
    } cases[] = {{"recording", recorder.get(), false}, {"taken at once", &backend, true}};
    for (const auto &c : cases) {
        ASSERT_TRUE(zuk_render::set_render_api(c.api));
        test_support::capture_log log;
        // exact and live start at values the checks reject, so they must really have been set
        // inside the scope.
        bool exact = false, past = false, spent = true;
        uint64_t live = 1;
        {
            zuk_memory::load_budget load("pixels.tga", 0);
            // Asking reserves nothing: after the full limit has been granted the live count is
            // still 0.
            exact = zuk_render::upload_fits(load.get_limit());
            past = zuk_render::upload_fits(load.get_limit() + 1);
            spent = load.is_spent();
            live = load.get_live();
        }
        EXPECT_TRUE(exact) << c.what;
        EXPECT_EQ(past, c.past_fits) << c.what;
        EXPECT_EQ(spent, !c.past_fits) << c.what;
        EXPECT_EQ(live, 0u) << c.what;
        EXPECT_EQ(log.contains("pixels.tga: the load reached its limit"), !c.past_fits) << log.text();
        // The load ended with the inner scope, so even 2^40 bytes, a tebibyte, are accepted.
        EXPECT_TRUE(zuk_render::upload_fits(uint64_t(1) << 40)) << c.what << ": no load open";
    }
    zuk_render::set_render_api(previous);
}

// Whatever records it, a frame keeps at most max_frame_bytes of data: data exactly up to the
// bound is recorded, a byte more is left out with one line for the frame; the next frame has
// room again.
TEST_F(recorder_test, a_frame_records_at_most_its_bound_of_data)
{
    // Greyscale takes one byte per texel, so 8192 x 8192 is 64 MiB, an eighth of the 512 MiB
    // bound.
    const int texture = recorder->create_texture(nullptr, 8192, 8192, texture_format::greyscale, 1);
    const std::vector<std::uint8_t> block(std::size_t(64) << 20, 3); // 8192 x 8192 grey
    test_support::capture_log log;
    for (int i = 0; i < 7; ++i)
        recorder->update_texture(texture, block.data(), 0, 0, 8192, 8192, 0);
    // Seven blocks take 448 MiB and their command words a little more, so slightly less than one
    // block is left. The assertion below also keeps the next update from reading past the block.
    const std::size_t room = render_buffered::max_frame_bytes - recorder->get_recorded_size();
    ASSERT_LT(room, block.size());
    // One row of exactly the remaining length. It is wider than the texture, which does not matter
    // because this test never executes the frame.
    recorder->update_texture(texture, block.data(), 0, 0, static_cast<int>(room), 1, 0);
    const std::size_t full = recorder->get_recorded_size();
    // The data reaches the bound exactly, and the command words of this update may take the total
    // beyond it.
    EXPECT_GE(full, render_buffered::max_frame_bytes);
    EXPECT_FALSE(log.contains("left out")) << log.text();

    // The first byte over the bound writes the log line. The update and the index buffer that
    // follow are left out silently, and the size stays as it was.
    recorder->update_texture(texture, block.data(), 0, 0, 1, 1, 0);
    recorder->update_texture(texture, block.data(), 0, 0, 2, 1, 0);
    const std::uint8_t index[4] = {};
    recorder->create_index_buffer(index, 2, 2, usage_hint::static_draw);
    EXPECT_EQ(recorder->get_recorded_size(), full);
    EXPECT_TRUE(log.contains("render_buffered: a frame records at most 536870912 bytes of data; a texture update of 1 "
                             "bytes left out"))
        << log.text();
    // The first and the last match are at the same place, so the words occur once.
    EXPECT_EQ(log.text().find("left out"), log.text().rfind("left out")) << "one line for the frame";

    ASSERT_TRUE(recorder->commit());
    // The bound applies to a single frame, so the same one-byte update is accepted after the
    // commit.
    recorder->update_texture(texture, block.data(), 0, 0, 1, 1, 0);
    EXPECT_GT(recorder->get_recorded_size(), 0u);
}

TEST(recorder_threads, two_threads_hand_frames_over_without_losing_or_reordering_anything)
{
    capturing_render_api backend;
    render_buffered recorder(&backend);
    // Marks the single place between the threads. The game thread sets it after a commit, the main
    // thread clears it after a push, and each waits for the other's change.
    std::atomic<bool> frame_ready{false};
    std::atomic<bool> done{false};
    constexpr int frames = 200;

    std::thread game([&] {
        std::vector<int> live;
        for (int frame = 0; frame < frames; ++frame) {
            // Five creates and four removals leave one more buffer alive per frame: frame 0 draws
            // 5 and keeps 1, frame 1 draws 6.
            for (int i = 0; i < 5; ++i)
                live.push_back(recorder.create_vertex_buffer(nullptr, 4, 1, usage_hint::static_draw));
            for (int id : live) {
                render_state state;
                state.vertex_buffer = id;
                // Carries the frame number through the replay, so the order can be checked
                // afterwards.
                state.first = frame;
                recorder.draw(state);
            }
            for (int i = 0; i < 4; ++i) {
                // The oldest buffer goes first, in the same frame that still draws it.
                recorder.remove_vertex_buffer(live.front());
                live.erase(live.begin());
            }
            // Waits until the last frame has been taken; a commit before that would be refused.
            while (frame_ready.load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_TRUE(recorder.commit());
            // The release store pairs with the acquire load in the main thread, so the committed
            // frame is visible there before the flag is.
            frame_ready.store(true, std::memory_order_release);
        }
        // The buffers still alive are removed in one extra frame without draws.
        for (int id : live)
            recorder.remove_vertex_buffer(id);
        while (frame_ready.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        recorder.commit();
        frame_ready.store(true, std::memory_order_release);
        // Set after frame_ready, so a main thread that sees done can also see that the last frame
        // is waiting.
        done.store(true, std::memory_order_release);
    });

    int pushed = 0;
    while (true) {
        if (frame_ready.load(std::memory_order_acquire)) {
            ASSERT_TRUE(recorder.push());
            ++pushed;
            // Cleared after the push but before the execute. This lets the game thread commit the
            // next frame while this one is still being replayed, the overlap the test is meant to
            // produce.
            frame_ready.store(false, std::memory_order_release);
            recorder.execute();
        } else if (done.load(std::memory_order_acquire) && !frame_ready.load(std::memory_order_acquire)) {
            // The last frame may have become ready between the two loads: take it first.
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    // The captured calls are examined only after this, with one thread left.
    game.join();

    // 200 drawing frames and the one with the final removals.
    EXPECT_EQ(pushed, frames + 1);
    EXPECT_TRUE(backend.errors.empty()) << backend.errors.front();
    EXPECT_EQ(backend.alive_count(), 0);
    // Draws arrive frame by frame, in order.
    int last_frame = 0;
    int draws = 0;
    for (const render_call &call : backend.calls) {
        if (call.name != "draw")
            continue;
        ++draws;
        // Frame numbers may repeat within a frame but not go back.
        EXPECT_GE(call.state.first, last_frame);
        last_frame = call.state.first;
        // A draw whose buffer had no real handle yet, or was already gone, would carry a value
        // below 1000.
        EXPECT_GE(call.state.vertex_buffer, 1000);
    }
    // Frame f draws the buffers alive after its creates: f + 5.
    EXPECT_EQ(draws, frames * (frames - 1) / 2 + 5 * frames);
}

} // namespace
} // namespace zuk_render
