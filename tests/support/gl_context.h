#pragma once
// A hidden window with an OpenGL compatibility context, current on the calling
// thread, made once per test program and kept until it exits.

#include <string>

namespace test_support {

// True when the context exists (made on the first call); otherwise why not.
bool gl_context(std::string *why_not = nullptr);

} // namespace test_support
