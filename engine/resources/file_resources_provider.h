#pragma once
// Serves the files under one folder of the file system by their relative names.

#include "engine/resources/file_ref.h"
#include "engine/resources/listed_resources_provider.h"

#include <string>
#include <vector>

namespace zuk_resources {

class file_resources_provider : public listed_resources_provider {
public:
    file_resources_provider();

    // Names are taken relative to `path` (null or empty: the working directory). False
    // when the path is null, missing or not a folder; a missing folder is still used.
    bool set_folder(const char *path);
    // When on, a name that is absent as written is looked up again component by
    // component without regard to letter case (folders that came from Windows).
    void set_case_insensitive(bool on);

    resource_data *access(const char *name) override;
    // True for an existing regular file or folder (not a FIFO, socket or device).
    bool has(const char *name) override;
    // With "\\" as "/", "." and ".." segments resolved; a name that would climb above the
    // folder stays as given (it reaches nothing).
    std::string resolved_name(const char *name) override;
    // The folder prefix: empty or ending with "/".
    const std::string &get_folder() const { return folder; }

private:
    bool full_path(const char *name, std::string &path);
    // Every file below the folder.
    void list_names() override;
    void enumerate(const std::string &sub_path, int depth);

    std::string folder;
    bool case_insensitive = false;
};

// One opened file. Reads go through the open-file cache under its mutex.
class file_resource : public resource_data {
public:
    file_resource() = default;
    // Opens `path`; false when it is null, not a regular file or cannot be opened.
    bool open(const char *path);

    size_t get_size() override { return size; }
    bool read_all(void *destination) override;
    bool read_chunk(void *destination, size_t count, size_t offset) override;
    void release() override;

private:
    ~file_resource() override = default;

    file_ref file;
    size_t size = 0;
    bool opened = false;
};

// The process-wide folder provider over the working directory.
file_resources_provider *get_default_provider();

} // namespace zuk_resources
