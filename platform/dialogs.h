#pragma once
// The two questions the program ever asks its user: a notice with an OK button and a
// folder picker. Shown with zenity when a display is available, else asked on the
// terminal, else written to standard error (the picker then returns nothing).

#include <string>

namespace platform {

// Shows the notice; true when the user acknowledged it (or it could only be printed).
bool message_box(const std::string &caption, const std::string &text);
// Lets the user pick a folder; its path without a trailing "/", or empty when cancelled
// or no way of asking exists.
std::string choose_folder(const std::string &caption);

// Why the user cannot be asked: neither a window (a display and zenity) nor a terminal
// is there, for example "no display and no terminal". Empty when someone can be asked.
std::string why_no_dialog();

// Stands in for the real dialogs (tests script the answers); null restores them.
class dialog_handler {
public:
    virtual ~dialog_handler() = default;
    virtual bool message_box(const std::string &caption, const std::string &text) = 0;
    virtual std::string choose_folder(const std::string &caption) = 0;
};
void set_dialog_handler(dialog_handler *handler);

} // namespace platform
