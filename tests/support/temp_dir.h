#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <string>
#include <vector>

namespace test_support {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    // The folder's path, without a trailing "/".
    const std::string &path() const { return root; }
    // path() + "/" + relative
    std::string file(const std::string &relative) const;
    // Writes a file (creating its folders) and returns its full path.
    std::string write(const std::string &relative, const std::string &bytes) const;
    void make_dir(const std::string &relative) const;

private:
    std::string root;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);
// A file of the program's own data folder (the repository's data/), such as "shaders/ui.nsh".
std::string read_program_data(const std::string &name);
// The names of every file of the program's own data folder, such as "shaders/ui.nsh", sorted.
std::vector<std::string> program_data_names();

} // namespace test_support
