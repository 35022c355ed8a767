// Running out of memory while opening an LV2 plug-in, and while describing
// it: every C++ allocation from a given one on is refused (the heap watch),
// and each gives what plugin_instance.h documents, std::bad_alloc to the
// caller or an Error value where the plug-in itself declines, never
// std::terminate (which would end this binary).
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "heap_watch.h"
#include "open_plugin.h"

namespace {

using namespace kavro::host;
using kavro::test::Refusing;

// Far more than opening takes; the loop ends when nothing is refused.
constexpr long kMostAllocations = 100000;

TEST(OpenPluginOutOfMemory, LackOfMemoryReachesTheCallerAsBadAlloc) {
    long thrown = 0;
    bool opened = false;
    for (long refuseFrom = 1; refuseFrom < kMostAllocations && !opened; ++refuseFrom) {
        kavro::test::startWatch(refuseFrom, Refusing::OperatorNewOnly);
        try {
            auto made = openPlugin(KAVRO_LV2_BUNDLE, Settings{});
            kavro::test::stopWatch();
            if (made) {
                opened = true;
            } else {
                // Kavro's instantiate allocates without throwing and says no;
                // the error's text is usually refused in turn (bad_alloc).
                EXPECT_EQ(made.error().kind, ErrorKind::InstantiationFailed)
                    << made.error().message << " (refused from " << refuseFrom << ")";
            }
        } catch (const std::bad_alloc&) {
            kavro::test::stopWatch();
            ++thrown;
        }
    }
    EXPECT_TRUE(opened);
    EXPECT_GT(thrown, 0);
}

TEST(OpenPluginOutOfMemory, IdentificationThrowsInsteadOfEnding) {
    auto made = openPlugin(KAVRO_LV2_BUNDLE, Settings{});
    ASSERT_TRUE(made) << made.error().message;
    PluginInstance& plugin = **made;
    long thrown = 0;
    bool described = false;
    for (long refuseFrom = 1; refuseFrom < kMostAllocations && !described; ++refuseFrom) {
        kavro::test::startWatch(refuseFrom, Refusing::OperatorNewOnly);
        try {
            described = !plugin.identification().empty();
            kavro::test::stopWatch();
        } catch (const std::bad_alloc&) {
            kavro::test::stopWatch();
            ++thrown;
        }
    }
    EXPECT_TRUE(described);
    EXPECT_GT(thrown, 0);
}

}  // namespace
