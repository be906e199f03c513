// The settings every test is registered with (tests/CMakeLists.txt) arrive together: the sound
// tests rely on OpenAL Soft's null back end, never on whatever sound system the machine has.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(test_environment, every_registered_setting_arrives)
{
    const struct {
        const char *name;
        const char *value;
    } settings[] = {
        {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:strict_string_checks=1"},
        {"UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1"},
        {"ALSOFT_DRIVERS", "null"},
    };
    int arrived = 0;
    for (const auto &s : settings) {
        const char *value = std::getenv(s.name);
        arrived += value && std::string(value) == s.value;
    }
    if (arrived == 0)
        GTEST_SKIP() << "started by hand, not through ctest";
    for (const auto &s : settings) {
        const char *value = std::getenv(s.name);
        EXPECT_STREQ(value, s.value) << s.name;
    }
}
