/*
 * Ties a folder's lifetime to a temp_dir object: the constructor makes it and the destructor
 * removes it. Paths given to write() and make_dir() go through file(), which joins them to the
 * root. The program data readers work under KESTRUNE_PROGRAM_DATA instead, and names from
 * program_data_names() can be passed straight to read_program_data().
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so pattern must be writable and holds the real
    // path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    // Passing ec keeps a failed removal from throwing a filesystem_error out of the destructor.
    std::filesystem::remove_all(root, ec);
}

std::string temp_dir::file(const std::string &relative) const { return root + "/" + relative; }

std::string temp_dir::write(const std::string &relative, const std::string &bytes) const
{
    std::filesystem::path p = file(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

void temp_dir::make_dir(const std::string &relative) const { std::filesystem::create_directories(file(relative)); }

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string read_program_data(const std::string &name) { return read_file(KESTRUNE_PROGRAM_DATA "/" + name); }

std::vector<std::string> program_data_names()
{
    const std::filesystem::path root = KESTRUNE_PROGRAM_DATA;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            names.push_back(entry.path().lexically_relative(root).generic_string());
    // Directory iteration has no specified order, so sorting makes the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test_support
