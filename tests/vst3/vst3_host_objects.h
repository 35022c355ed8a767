// The host side of the VST3 tests and the fuzz driver, free of any test
// framework: a memory stream for states, the parameter changes of a process
// call, and one plug-in instance (component, processor and controller) set up
// and driven as a host does. It may allocate and throw outside processing.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/message.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kavro_test {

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
    void clear() { queues.clear(); }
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

  public:
    struct Queue {
        const QueueTable* table;
        v3_param_id id;
        std::vector<Point> points;
    };
    static ParamChanges* of(void* self) { return static_cast<Object*>(self)->owner; }
    std::vector<std::unique_ptr<Queue>> queues;

  private:
    struct Object {
        const ChangesTable* table;
        ParamChanges* owner;
    } object{&kChangesTable, this};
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
    v3_result set(v3_param_id id, double value);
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

}  // namespace kavro_test
