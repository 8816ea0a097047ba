// The modules' objects outlive the process's exit work: a pool's task still running while the
// process exits may use them after every other exit handler has run.

#include "DesktopCore/Cryptography.h"
#include "DesktopCore/HttpTransport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Registered before the modules' objects are first made, so each runs after their module's exit work.
void useTheTransportAtExit()
{
    const auto transport = DesktopCore::httpTransport();
    if (!transport || !(*transport)->url()) std::_Exit(3);
}

void useTheCryptographyAtExit()
{
    const auto library = DesktopCore::cryptography();
    if (!library || !(*library)->digest(DesktopCore::Cryptography::Hash::sha256)) std::_Exit(4);
}

TEST(ModuleLifetime, TheModulesObjectsAnswerWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*atExit)();
        bool (*make)();
    } cases[] = {
        {"the HTTP transport", useTheTransportAtExit, [] { return DesktopCore::httpTransport().has_value(); }},
        {"the cryptography", useTheCryptographyAtExit, [] { return DesktopCore::cryptography().has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                std::atexit(c.atExit);
                if (!c.make()) std::_Exit(2);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
