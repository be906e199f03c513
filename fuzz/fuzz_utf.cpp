// @UTF tables: parsed, then every cell looked up by column name.

#include "containers/utf_table.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    utf_table table;
    table.load(data, size);
    for (const utf_table::column &c : table.columns) {
        const utf_table::column &found = table.get_column(c.name);
        for (int row = 0; row <= static_cast<int>(found.values.size()) && row < 256; ++row) {
            const utf_table::value &v = table.get_value(c.name, row);
            volatile size_t touched = v.text.size() + v.data.size();
            (void)touched;
        }
    }
    table.get_value("", -1);
    return 0;
}
