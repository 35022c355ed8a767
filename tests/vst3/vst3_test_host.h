// The host side the VST3 tests need: the built module loaded as a host loads
// it, a memory stream for states, parameter changes for process calls, and
// one plug-in instance (component, processor and controller) driven through
// the interface. Test code: it may throw and allocate, outside processing.
#pragma once

#include <gtest/gtest.h>
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/message.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "loaded_module.h"

namespace kavro_test {

using FactoryEntry = v3_plugin_factory** (*)();
using ModuleEntryProc = bool (*)(void*);

// A COM object of the test host: one table, a count that tests may read.
template <class Table>
struct HostObject {
    const Table* table;
    std::uint32_t refs = 1;
};

// A growable stream of bytes. maxPerCall limits each read and write, as a
// host's stream may; failAfter makes every call after that many bytes fail.
class MemoryStream {
  public:
    MemoryStream();
    explicit MemoryStream(std::vector<unsigned char> data);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&object); }

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::int32_t maxPerCall = 1 << 30;

  private:
    struct Table {
        v3_funknown unknown;
        v3_bstream stream;
    };
    struct Object {
        const Table* table;
        MemoryStream* owner;
    } object;
    static const Table kTable;
    static MemoryStream* of(void* self) { return static_cast<Object*>(self)->owner; }
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done);
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* done);
    static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result);
    static v3_result V3_API tell(void* self, int64_t* pos);
};

// The points of one process call, as a host's parameter changes. Built
// before the call: reading them allocates nothing.
class ParamChanges {
  public:
    ParamChanges() = default;
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;
    struct Point {
        std::int32_t offset;
        double value;
    };
    void add(v3_param_id id, std::vector<Point> points);
    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&object); }

  private:
    struct QueueTable {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    struct ChangesTable {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    struct Queue {
        const QueueTable* table;
        v3_param_id id;
        std::vector<Point> points;
    };
    struct Object {
        const ChangesTable* table;
        ParamChanges* owner;
    } object{&kChangesTable, this};
    std::vector<std::unique_ptr<Queue>> queues;
    static const QueueTable kQueueTable;
    static const ChangesTable kChangesTable;
};

// One instance of the plug-in, set up as a host does: created from the
// factory, initialized, connected, stereo, activated and processing.
class Vst3Plugin {
  public:
    Vst3Plugin(v3_plugin_factory** factory, std::int32_t sampleSize);
    ~Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    bool ready() const { return component != nullptr && processor != nullptr && controller; }

    // One call; `changes` may be null.
    v3_result process(float** inputs, float** outputs, std::int32_t frames,
                      ParamChanges* changes = nullptr);
    v3_result process(double** inputs, double** outputs, std::int32_t frames,
                      ParamChanges* changes = nullptr);
    // A one-point change of one parameter, applied by a zero-sample call.
    void set(v3_param_id id, double value);
    void restart();  // setActive(false), setActive(true)

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    std::int32_t sampleSize;

  private:
    v3_result call(v3_audio_bus_buffers& in, v3_audio_bus_buffers& out, std::int32_t frames,
                   ParamChanges* changes);
    v3_connection_point** componentPoint = nullptr;
    v3_connection_point** controllerPoint = nullptr;
};

// The built module, loaded afresh for each test, its ModuleEntry called
// and its factory taken.
class Vst3ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    LoadedModule module{KAVRO_VST3_MODULE};
    v3_plugin_factory** factory = nullptr;
};

// The reference count of any interface pointer: add one, release it.
std::uint32_t refCount(void* object);

}  // namespace kavro_test
