// Text parameter files, read through the current provider as the weapon tables are.

#include "containers/text_params.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider provider;
    provider.add("Arms/ArmsParam.txt", fuzz::bytes_of(data, size));
    fuzz::current_provider current(provider);
    text_params params("Arms/ArmsParam.txt");
    for (const auto &[name, value] : params.floats)
        fuzz::touch(name.data(), name.size());
    for (const auto &[name, value] : params.ints)
        fuzz::touch(name.data(), name.size());
    return 0;
}
