// The pieces the LV2 backend gives plug-ins, through the C records a plug-in
// calls: the URID map, the log and the synchronous worker.
#include <gtest/gtest.h>

#include <lv2/log/log.h>

#include <cstring>
#include <string>
#include <vector>

#include "lv2_features.h"

namespace {

using namespace kavro::host;

// Numbers are stable per URI, distinct between URIs, never 0, and unmap gives
// the URI back, still valid after many more URIs were added.
TEST(Lv2UridMap, NumbersAreStableDistinctAndUnmapped) {
    Lv2UridMap urids;
    LV2_URID_Map* map = urids.map();
    LV2_URID_Unmap* unmap = urids.unmap();
    const LV2_URID a = map->map(map->handle, "urn:a");
    const char* aText = unmap->unmap(unmap->handle, a);
    std::vector<LV2_URID> more;
    more.reserve(1000);
    for (int k = 0; k < 1000; ++k) {
        more.push_back(map->map(map->handle, ("urn:kavro:test:" + std::to_string(k)).c_str()));
    }
    EXPECT_NE(a, 0u);
    EXPECT_EQ(map->map(map->handle, "urn:a"), a);
    EXPECT_NE(map->map(map->handle, "urn:b"), a);
    EXPECT_EQ(unmap->unmap(unmap->handle, a), aText) << "unmap's text moved";
    EXPECT_STREQ(aText, "urn:a");
    EXPECT_STREQ(unmap->unmap(unmap->handle, more[999]), "urn:kavro:test:999");
    EXPECT_EQ(unmap->unmap(unmap->handle, 0), nullptr);
    EXPECT_EQ(unmap->unmap(unmap->handle, 99999), nullptr);
    EXPECT_EQ(map->map(map->handle, nullptr), 0u);
}

// Each message one line, trimmed, with its level; trace left out; what does
// not fit counted in a last note, and nothing written past the buffer.
TEST(Lv2LogSink, KeepsOneTrimmedLinePerMessage) {
    Lv2Features features(Lv2FeatureSettings{});
    Lv2UridMap& urids = features.urids();
    LV2_Log_Log* log = features.log().log();
    log->printf(log->handle, urids.urid(LV2_LOG__Error), "bad %s\n", "file");
    log->printf(log->handle, urids.urid(LV2_LOG__Warning), "  two\nlines\t");
    log->printf(log->handle, urids.urid(LV2_LOG__Trace), "noise");
    log->printf(log->handle, urids.urid(LV2_LOG__Note), "\n");
    log->printf(log->handle, urids.urid(LV2_LOG__Note), "fine %d", 3);
    const auto messages = features.log().take();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].level, "error");
    EXPECT_EQ(messages[0].text, "bad file");
    EXPECT_EQ(messages[1].level, "warning");
    EXPECT_EQ(messages[1].text, "two lines");
    EXPECT_EQ(messages[2].level, "note");
    EXPECT_EQ(messages[2].text, "fine 3");
    EXPECT_TRUE(features.log().take().empty()) << "taken twice";

    const std::string line(400, 'x');
    for (int k = 0; k < 100; ++k) {
        log->printf(log->handle, urids.urid(LV2_LOG__Note), "%s", line.c_str());
    }
    const auto flood = features.log().take();
    ASSERT_GT(flood.size(), 1u);
    EXPECT_LT(flood.size(), 100u);
    EXPECT_EQ(flood[flood.size() - 2].text, line);
    EXPECT_EQ(flood.back().text,
              std::to_string(100 - (flood.size() - 1)) + " more messages did not fit");
}

// A plug-in's worker that answers each job with `repeat` responses of its
// data, and records what reaches it.
struct FakePlugin {
    std::vector<std::string> events;
    int repeat = 1;
    LV2_Worker_Schedule* schedule = nullptr;
};

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
    auto* plugin = static_cast<FakePlugin*>(instance);
    const std::string job(static_cast<const char*>(data), size);
    plugin->events.push_back("work " + job);
    for (int k = 0; k < plugin->repeat; ++k) {
        if (respond(handle, size, data) != LV2_WORKER_SUCCESS) {
            plugin->events.push_back("no space");
        }
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status workResponse(LV2_Handle instance, std::uint32_t size, const void* body) {
    auto* plugin = static_cast<FakePlugin*>(instance);
    const std::string job(static_cast<const char*>(body), size);
    plugin->events.push_back("response " + job);
    // A response may schedule more work; its response comes in the same round.
    if (job == "chain") {
        plugin->schedule->schedule_work(plugin->schedule->handle, 4, "next");
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status endRun(LV2_Handle instance) {
    static_cast<FakePlugin*>(instance)->events.push_back("end");
    return LV2_WORKER_SUCCESS;
}

const LV2_Worker_Interface kWorker = {&work, &workResponse, &endRun};

// Work runs in the scheduling call; responses wait for the delivery after the
// run, in order, then end_run; before a run they are delivered without it.
TEST(Lv2Worker, RunsWorkAtOnceAndDeliversResponsesAfterTheRun) {
    Lv2Worker worker;
    FakePlugin plugin;
    plugin.schedule = worker.schedule();
    LV2_Worker_Schedule* schedule = worker.schedule();
    EXPECT_EQ(schedule->schedule_work(schedule->handle, 1, "a"), LV2_WORKER_ERR_UNKNOWN)
        << "scheduled before the instance exists";
    worker.attach(&plugin, &kWorker);

    EXPECT_EQ(schedule->schedule_work(schedule->handle, 1, "a"), LV2_WORKER_SUCCESS);
    EXPECT_EQ(schedule->schedule_work(schedule->handle, 5, "chain"), LV2_WORKER_SUCCESS);
    EXPECT_EQ(plugin.events, (std::vector<std::string>{"work a", "work chain"}));
    worker.deliverResponses(true);
    EXPECT_EQ(plugin.events,
              (std::vector<std::string>{"work a", "work chain", "response a", "response chain",
                                        "work next", "response next", "end"}));

    plugin.events.clear();
    schedule->schedule_work(schedule->handle, 1, "b");
    worker.deliverResponses(false);
    worker.deliverResponses(true);
    EXPECT_EQ(plugin.events, (std::vector<std::string>{"work b", "response b", "end"}));
}

// Responses that do not fit are refused, never written past the buffer.
TEST(Lv2Worker, RefusesResponsesThatDoNotFit) {
    Lv2Worker worker;
    FakePlugin plugin;
    plugin.repeat = 100;
    worker.attach(&plugin, &kWorker);
    const std::vector<char> big(4096, 'z');
    LV2_Worker_Schedule* schedule = worker.schedule();
    schedule->schedule_work(schedule->handle, static_cast<std::uint32_t>(big.size()), big.data());
    const auto refused = std::count(plugin.events.begin(), plugin.events.end(), "no space");
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 100);
    plugin.events.clear();
    worker.deliverResponses(true);
    EXPECT_EQ(static_cast<long>(plugin.events.size()), 100 - refused + 1);
}

}  // namespace
