// QDF archives: the input becomes "datafile.qdf" in a private temporary folder (the reader
// opens files by path); the index is read, then the start and end of every entry.

#include "containers/qdf_file.h"
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string folder;
std::string path;

void remove_folder()
{
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

const std::string &archive_path()
{
    if (path.empty()) {
        folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        folder += "/kestrune_fuzz_qdf_XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        path = folder + "/datafile.qdf";
        std::atexit(remove_folder);
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const std::string &path = archive_path();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    qdf_file qdf;
    if (!qdf.open(path.c_str()))
        return 0;
    std::vector<uint8_t> bytes;
    const int count = static_cast<int>(qdf.get_entries().size());
    for (int i = 0; i < count && i < 256; ++i) {
        const uint64_t entry_size = qdf.get_entries()[static_cast<size_t>(i)].size;
        const uint64_t piece = entry_size < 4096 ? entry_size : 4096;
        bytes.resize(static_cast<size_t>(piece) + 1);
        qdf.read_file(i, bytes.data(), piece, 0);
        qdf.read_file(i, bytes.data(), piece, entry_size - piece);
        qdf.read_file(i, bytes.data(), 1, entry_size); // one past the end: refused
    }
    qdf.read_file(count, bytes.data(), 0, 0);
    return 0;
}
