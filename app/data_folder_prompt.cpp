/*
 * Turns one frame of typed characters and menu keys into an edited path and an outcome, and draws
 * the prompt around that path. The caller's loop passes input to update(), tries the folder itself
 * when the answer is try_folder, and calls refused() on failure. That copies the path aside, so
 * lines() can go on naming it while the player edits the other. lines() builds the text afresh for
 * every draw().
 */
#include "app/data_folder_prompt.h"

#include "renderer/gui/render.h"

namespace app {

namespace {

constexpr const char *font_name = "own";
constexpr int scale = 2;
constexpr int left = 60, top = 60, line_height = 26;
// Lines longer than this are shown by their end, where a typed path changes.
constexpr size_t widest_line = 1246 / (6 * scale);

} // namespace

data_folder_prompt::data_folder_prompt(const std::string &folder_now, const std::string &settings)
    : settings_file(settings), typed_path(folder_now.substr(0, max_path))
{
}

data_folder_prompt::outcome data_folder_prompt::update(const std::wstring &typed, const gui::menu_controls &controls)
{
    // Backspace on an empty path does nothing. Characters outside printable ASCII, and those past
    // max_path, are dropped silently.
    for (wchar_t c : typed) {
        if (c == 8) {
            if (!typed_path.empty())
                typed_path.pop_back();
        } else if (c >= 0x20 && c < 0x7f && typed_path.size() < max_path) {
            typed_path.push_back(static_cast<char>(c));
        }
    }
    // A key counts only in the frame it goes down, so holding Enter does not try the folder again
    // every frame. The state is stored before any return for the same reason.
    const bool next = controls.next && !previous.next;
    const bool prev = controls.prev && !previous.prev;
    previous = controls;
    if (prev)
        return outcome::leave;
    if (next && !typed_path.empty())
        return outcome::try_folder;
    return outcome::waiting;
}

void data_folder_prompt::refused() { refused_path = typed_path; }

std::vector<std::string> data_folder_prompt::lines() const
{
    std::vector<std::string> shown{
        "KESTRUNE",
        "",
        "Drevanta's data folder was not found.",
        "Kestrune plays inside the installed data folder of Drevanta: the folder",
        "that holds datafile.qdf (and target/DATA.PAC).",
        "",
        "Type the path of that folder and press Enter:",
        "> " + typed_path + "_",
        "",
    };
    if (!refused_path.empty()) {
        shown.push_back("No readable datafile.qdf in " + refused_path);
        shown.push_back("Mend the path and press Enter again.");
        shown.push_back("");
    }
    shown.push_back("Escape leaves. The path is kept as dvta_path in");
    shown.push_back(settings_file);
    shown.push_back("");
    shown.push_back("Without the game: scripts/run --synthetic plays on a small folder of its own.");
    // The limit is 1246 / 12 = 103 characters: a line of 150 becomes "..." and its last 100.
    for (std::string &line : shown)
        if (line.size() > widest_line)
            line = "..." + line.substr(line.size() - (widest_line - 3));
    return shown;
}

void data_folder_prompt::draw(gui::render &r)
{
    if (!font_built)
        font_built = font.build_own(font_name, scale);
    const zuk_math::vec4 text(0.9f, 0.9f, 0.9f, 1), warning(1, 0.35f, 0.3f, 1), title(89 / 255.0f, 203 / 255.0f, 136 / 255.0f, 1);
    int y = top;
    for (const std::string &line : lines()) {
        const std::wstring wide(line.begin(), line.end());
        // The colour follows how a line begins, so rewording these two in lines() needs the same
        // change here.
        const bool is_warning = line.rfind("No readable", 0) == 0 || line.rfind("Mend", 0) == 0;
        font.draw_text(r, wide.c_str(), font_name, left, y, y == top ? title : is_warning ? warning : text);
        y += line_height;
    }
}

} // namespace app
