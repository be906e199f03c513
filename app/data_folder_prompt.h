#pragma once
// What the window shows while the served game's data folder is missing: what is missing and
// what to do, in the program's own letters (the served fonts are in that folder), and a line
// where the player types the folder's path. Enter tries the path, Escape leaves the program;
// a path that does not serve is said so and can be mended and tried again. Game thread only.

#include "app/menu_controls.h"
#include "renderer/gui/fonts.h"

#include <string>
#include <vector>

namespace gui {
class render;
}

namespace app {

class data_folder_prompt {
public:
    enum class outcome { waiting, try_folder, leave };

    // Starts with the folder the configuration names (may be empty); `settings_file` is the
    // configuration file to tell the player about.
    data_folder_prompt(const std::string &folder_now, const std::string &settings_file);

    // One frame of input: typed character codes (8 removes the last one) and the menu
    // controls (next: Enter, prev: Escape), each acting when it goes down.
    outcome update(const std::wstring &typed, const gui::menu_controls &controls);
    // After a folder that did not serve.
    void refused();
    // The path typed, as it stands.
    const std::string &folder() const { return typed_path; }
    // The lines shown, from the top (the typed path with its cursor among them).
    std::vector<std::string> lines() const;
    void draw(gui::render &r);

    // A typed path holds at most this many characters.
    static constexpr size_t max_path = 400;

private:
    gui::fonts font;
    bool font_built = false;
    std::string settings_file;
    std::string typed_path;
    std::string refused_path; // the last path tried that did not serve
    gui::menu_controls previous;
};

} // namespace app
