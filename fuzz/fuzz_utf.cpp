// @UTF tables: parsed, then every cell read, and cells looked up by column name as the
// CPK reader does.

#include "containers/utf_table.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::load_check budget_check(size, utf_table::cell_factor);
    budget_check.run([&] {
        utf_table table;
        table.load(data, size);
        for (const utf_table::column &c : table.columns) {
            for (const utf_table::value &v : c.values) {
                fuzz::touch(v.text.data(), v.text.size());
                fuzz::touch(v.data.data(), v.data.size());
            }
            const int rows = static_cast<int>(table.get_column(c.name).values.size());
            for (int row : {0, rows - 1, rows, -1}) {
                const utf_table::value &v = table.get_value(c.name, row);
                fuzz::touch(v.text.data(), v.text.size());
            }
        }
        table.get_value("", -1);
    });
    return 0;
}
