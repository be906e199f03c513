// CPK archives: the header and id directory, then every member read whole and in part.

#include "containers/cpk_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    cpk_file cpk;
    if (!cpk.open_data(fuzz::make_resource(data, size)))
        return 0;
    const int count = static_cast<int>(cpk.entries.size());
    for (int i = 0; i < count && i < 64; ++i)
        fuzz::drain(zuk_resources::access<cpk_file>::open(cpk, i));
    fuzz::drain(zuk_resources::access<cpk_file>::open(cpk, count));
    fuzz::drain(zuk_resources::access<cpk_file>::open(cpk, -1));
    return 0;
}
