// Expressions of shader and post-process descriptions: compiled, then run with the
// variables their callers set (the element index and count of a procedural array, screen
// sizes) at ordinary and extreme values.

#include "engine/formats/math_expression.h"
#include "fuzz/fuzz_support.h"

#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // Its callers parse inside the load of the description that holds the text.
    const fuzz::load_check budget_check(size);
    const std::string text = fuzz::bytes_of(data, size); // the callers' texts end at a zero byte
    zuk_formats::math_expression expression;
    if (!expression.parse(text.c_str()))
        return 0;
    for (float value : {0.0f, 3.0f, -1.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN()}) {
        expression.set_var("i", value);
        expression.set_var("count", value);
        expression.set_var("width", value);
        expression.set_var("height", value);
        const zuk_math::vec4 result = expression.calculate();
        fuzz::touch(&result, sizeof result);
    }
    return 0;
}
