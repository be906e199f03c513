#pragma once
// The loading screen of a game start. While the loaders work, the game thread neither draws
// nor hands frames over, so the loaders call the process-wide loading callback after each
// large upload and through long builds; the callback installed here draws "LOADING" with a
// spinning sprite and hands the frame to the main thread, but only when forced (the first
// frame), once enough commands are recorded, so that big uploads reach the main thread in
// pieces, or once a loading frame is due, so that the sprite turns while the land is built.
// Game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace renderer {
class scene;
}

namespace app {

class game_thread;

// Recorded bytes from which an unforced call draws and hands off.
constexpr std::size_t loading_hand_off_bytes = std::size_t(16) << 20;
// Milliseconds after a loading frame from which the next call draws and hands off whatever
// is recorded.
constexpr uint32_t loading_frame_ms = 50;

// Units between the end of the word "LOADING" and the spinning sprite.
constexpr int loading_sprite_gap = 8;

// The middle of the sprite for the word's width: where it always stood (x 723) unless the
// word reaches that far; then right of the word, so that it never covers a letter.
int loading_sprite_x(int text_width);

// The sprite's rotation (radians) at that many milliseconds: one turn each second, backwards.
float loading_sprite_angle(uint32_t ms);

// The loading callback over the block, the scene and a force flag the caller owns: each call
// runs game_thread::draw_loading with them. All three must outlive the callback.
std::function<void()> make_loading_callback(game_thread &block, renderer::scene &scene, bool &force);

// The loading screen around the loaders of one game start: constructing it draws the forced
// frame and installs the callback; finish() calls it once more and clears it. The destructor
// clears it too, so a start that leaves early leaves no callback pointing at it.
class loading_screen {
public:
    loading_screen(game_thread &block, renderer::scene &scene);
    ~loading_screen();
    loading_screen(const loading_screen &) = delete;
    loading_screen &operator=(const loading_screen &) = delete;

    void finish();

private:
    bool force = true;
    std::function<void()> callback;
};

// Gives the loading layout's textures back and lets the next call load it again; the game
// thread calls it before the render back end goes.
void release_loading_layout();

} // namespace app
