// Text parameter files, read through the current provider.

#include "containers/text_params.h"
#include "fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::memory_provider provider;
    provider.add("Arms/ArmsParam.txt", std::string(reinterpret_cast<const char *>(data), size));
    zuk_resources::set_resources_provider(&provider);
    {
        text_params params("Arms/ArmsParam.txt");
        volatile size_t count = params.floats.size() + params.ints.size();
        (void)count;
    }
    zuk_resources::set_resources_provider(nullptr);
    return 0;
}
