// The host objects: a stream over a byte vector, parameter queues over
// point vectors.
#include "vst3_host_objects.h"

#include "vst3_results.h"

#include <algorithm>
#include <cstring>

namespace kavro_test {

using namespace kavro::vst3;

namespace {

// query_interface on every host object writes null and answers kNoInterface, so a plug-in can use
// only the interface pointer it was handed and can never reach another interface through it.
v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return kNoInterface;
}
// ref and unref both return 1 and count nothing. The objects live exactly as long as their owning
// MemoryStream or ParamChanges, whatever references the plug-in takes, so a plug-in must not keep
// a pointer past the owner's lifetime.
uint32_t V3_API fixedRef(void*) {
    return 1;
}
// Shared as the funknown part of the stream, queue and changes tables below, so every host object
// answers the three funknown calls the same way.
constexpr v3_funknown kHostUnknown = {noInterface, fixedRef, fixedRef};

}  // namespace

// One table is shared by every MemoryStream. Its layout (funknown, then bstream) is what a plug-in
// reads through stream(), which points at `object`, whose first member is this table's address.
const MemoryStream::Table MemoryStream::kTable = {
    kHostUnknown,
    {MemoryStream::read, MemoryStream::write, MemoryStream::seek, MemoryStream::tell}};

// `object` holds the table and a back pointer to this stream, and of() follows that pointer. This
// is why copying is deleted: a copy's `object` would still point at the original.
MemoryStream::MemoryStream() : object{&kTable, this} {}
MemoryStream::MemoryStream(std::vector<unsigned char> data)
    : bytes(std::move(data)), object{&kTable, this} {}

// Copies min(size, bytes left, maxPerCall) bytes, with a negative size counted as 0. For example,
// with 10 bytes, position 8 and size 5, left is 2, so 2 bytes are copied, done is 2 and position
// becomes 10. The result is always kResultOk, even for a short or empty read, so callers must
// check done.
v3_result V3_API MemoryStream::read(void* self, void* buffer, int32_t size, int32_t* done) {
    MemoryStream* s = of(self);
    // Clamping position to the size keeps `left` from wrapping when seek has moved position past
    // the end; such a read copies nothing.
    const std::size_t left = s->bytes.size() - std::min(s->position, s->bytes.size());
    const auto n = std::min({static_cast<std::size_t>(std::max(size, 0)), left,
                             static_cast<std::size_t>(s->maxPerCall)});
    if (n > 0) {  // an empty vector's data() may be null
        std::memcpy(buffer, s->bytes.data() + s->position, n);
    }
    s->position += n;
    if (done != nullptr) {
        *done = static_cast<int32_t>(n);
    }
    return kResultOk;
}

// Writes min(max(size, 0), maxPerCall) bytes at position, growing the vector first. A gap left by
// seeking past the end is zero-filled: with 4 bytes, position 6 and a 3-byte write, the vector
// becomes 9 bytes, bytes 4 and 5 are zero and 6 to 8 hold the data.
v3_result V3_API MemoryStream::write(void* self, void* buffer, int32_t size, int32_t* done) {
    MemoryStream* s = of(self);
    const auto n = static_cast<std::size_t>(std::min(std::max(size, 0), s->maxPerCall));
    if (s->bytes.size() < s->position + n) {
        s->bytes.resize(s->position + n);
    }
    if (n > 0) {
        std::memcpy(s->bytes.data() + s->position, buffer, n);
    }
    s->position += n;
    if (done != nullptr) {
        *done = static_cast<int32_t>(n);
    }
    return kResultOk;
}

// Any mode other than SET or CUR counts from the end. The result is clamped at 0 but not at the
// size, so position may lie past the end. With 10 bytes, SEEK_END -3 gives 7, and then SEEK_CUR
// -20 gives 0.
v3_result V3_API MemoryStream::seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
    MemoryStream* s = of(self);
    const auto base = mode == V3_SEEK_SET   ? 0
                      : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->position)
                                            : static_cast<int64_t>(s->bytes.size());
    s->position = static_cast<std::size_t>(std::max<int64_t>(base + pos, 0));
    if (result != nullptr) {
        *result = static_cast<int64_t>(s->position);
    }
    return kResultOk;
}

// pos is written without a null check, so it must point somewhere.
v3_result V3_API MemoryStream::tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(of(self)->position);
    return kResultOk;
}

namespace {

// Lambdas cannot take the interface's calling convention (__stdcall on
// 32-bit Windows): named functions it is.
using Queue = ParamChanges::Queue;

// The queue pointer handed to the plug-in is the Queue itself, whose first member is the table
// pointer. self therefore casts straight to Queue, unlike ParamChanges, which goes through
// Object's owner.
v3_param_id V3_API queueId(void* self) {
    return static_cast<Queue*>(self)->id;
}
int32_t V3_API pointCount(void* self) {
    return static_cast<int32_t>(static_cast<Queue*>(self)->points.size());
}
// An index outside 0..size-1 returns kInvalidArgument and leaves offset and value untouched.
v3_result V3_API getPoint(void* self, int32_t index, int32_t* offset, double* value) {
    const auto& points = static_cast<Queue*>(self)->points;
    if (index < 0 || static_cast<std::size_t>(index) >= points.size()) {
        return kInvalidArgument;
    }
    *offset = points[static_cast<std::size_t>(index)].offset;
    *value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}
// The changes are read-only for the plug-in: addPoint answers kNotImplemented and addQueue (below)
// answers null.
v3_result V3_API addPoint(void*, int32_t, double, int32_t*) {
    return kNotImplemented;
}
int32_t V3_API queueCount(void* self) {
    return static_cast<int32_t>(ParamChanges::of(self)->queues.size());
}
// The returned pointer is the Queue's own address. unique_ptr keeps that address stable as
// `queues` grows, and it stays valid until clear() or the ParamChanges is destroyed. An
// out-of-range index gives null.
v3_param_value_queue** V3_API queueAt(void* self, int32_t index) {
    auto& queues = ParamChanges::of(self)->queues;
    if (index < 0 || static_cast<std::size_t>(index) >= queues.size()) {
        return nullptr;
    }
    return reinterpret_cast<v3_param_value_queue**>(queues[static_cast<std::size_t>(index)].get());
}
v3_param_value_queue** V3_API addQueue(void*, v3_param_id*, int32_t*) {
    return nullptr;
}

}  // namespace

const ParamChanges::QueueTable ParamChanges::kQueueTable = {
    kHostUnknown, {queueId, pointCount, getPoint, addPoint}};

const ParamChanges::ChangesTable ParamChanges::kChangesTable = {kHostUnknown,
                                                                {queueCount, queueAt, addQueue}};

// Appends one queue and never merges, so adding the same id twice gives two queues. The points are
// kept in the order given, unsorted.
void ParamChanges::add(v3_param_id id, std::vector<Point> points) {
    queues.push_back(std::make_unique<Queue>(Queue{&kQueueTable, id, std::move(points)}));
}

// Each early return leaves the members set so far; ready() reports whether setup got through, and
// the destructor releases whatever was set.
Vst3Plugin::Vst3Plugin(v3_plugin_factory** factory, std::int32_t size) : sampleSize(size) {
    auto* f = v3_cpp_obj(factory);
    v3_tuid componentId = {};
    v3_class_info info{};
    // The loop does not stop at a match, so the last "Audio Module Class" wins. With no match,
    // componentId stays all zero and create_instance is asked for that.
    for (int32_t i = 0; i < f->num_classes(factory); ++i) {
        if (f->get_class_info(factory, i, &info) == kResultOk &&
            std::strcmp(info.category, "Audio Module Class") == 0) {
            std::memcpy(componentId, info.class_id, sizeof(v3_tuid));
        }
    }
    if (f->create_instance(factory, componentId, v3_component_iid,
                           reinterpret_cast<void**>(&component)) != kResultOk) {
        return;
    }
    // Initialized with no host context; the result is not checked.
    v3_cpp_obj_initialize(component, nullptr);
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    v3_tuid controllerId = {};
    // The controller's class comes from the component, not from the factory's class list.
    v3_cpp_obj(component)->get_controller_class_id(component, controllerId);
    if (f->create_instance(factory, controllerId, v3_edit_controller_iid,
                           reinterpret_cast<void**>(&controller)) != kResultOk) {
        return;
    }
    v3_cpp_obj_initialize(controller, nullptr);
    v3_cpp_obj_query_interface(component, v3_connection_point_iid, &componentPoint);
    v3_cpp_obj_query_interface(controller, v3_connection_point_iid, &controllerPoint);
    // The two are connected in both directions only when both expose a connection point; otherwise
    // neither is connected.
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        v3_cpp_obj(componentPoint)->connect(componentPoint, controllerPoint);
        v3_cpp_obj(controllerPoint)->connect(controllerPoint, componentPoint);
    }
    // One stereo input bus and one stereo output bus. If they are refused, the instance is left
    // initialized but never activated.
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_speaker_arrangement stereoOut = stereo;
    if (processor == nullptr || v3_cpp_obj(processor)->set_bus_arrangements(
                                    processor, &stereo, 1, &stereoOut, 1) != kResultOk) {
        return;
    }
    // Real-time mode, the given sample size, at most 4096 frames per block, at 44100 Hz; the test
    // blocks in this document stay within 4096 frames.
    v3_process_setup setup{V3_REALTIME, sampleSize, 4096, 44100.0};
    // The order is setup_processing, then set_active, then set_processing. The destructor undoes
    // the last two in reverse.
    v3_cpp_obj(processor)->setup_processing(processor, &setup);
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);
}

// set_active(0) sits under the processor check because the component is activated only on the path
// that set a processor. The processor reference is dropped before the controller and component are
// terminated and released.
Vst3Plugin::~Vst3Plugin() {
    if (processor != nullptr) {
        v3_cpp_obj(processor)->set_processing(processor, 0);
        v3_cpp_obj(component)->set_active(component, 0);
        v3_cpp_obj_unref(processor);
    }
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        v3_cpp_obj(componentPoint)->disconnect(componentPoint, controllerPoint);
        v3_cpp_obj(controllerPoint)->disconnect(controllerPoint, componentPoint);
    }
    for (v3_connection_point** point : {componentPoint, controllerPoint}) {
        if (point != nullptr) {
            v3_cpp_obj_unref(point);
        }
    }
    if (controller != nullptr) {
        v3_cpp_obj_terminate(controller);
        v3_cpp_obj_unref(controller);
    }
    if (component != nullptr) {
        v3_cpp_obj_terminate(component);
        v3_cpp_obj_unref(component);
    }
}

// The call uses processor without a null check, so ready() must hold. It passes one bus each way
// and no output parameters or events; input_params is null when changes is null.
v3_result Vst3Plugin::call(v3_audio_bus_buffers& in, v3_audio_bus_buffers& out, std::int32_t frames,
                           ParamChanges* changes) {
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = sampleSize;
    data.nframes = frames;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.input_params = changes != nullptr ? changes->changes() : nullptr;
    return v3_cpp_obj(processor)->process(processor, &data);
}

// Only the 32-bit buffer field is set, so this overload matches an instance built with
// V3_SAMPLE_32.
v3_result Vst3Plugin::process(float** inputs, float** outputs, std::int32_t frames,
                              ParamChanges* changes) {
    v3_audio_bus_buffers in{};
    v3_audio_bus_buffers out{};
    in.num_channels = out.num_channels = 2;
    in.channel_buffers_32 = inputs;
    out.channel_buffers_32 = outputs;
    return call(in, out, frames, changes);
}

// The 64-bit counterpart, for an instance built with V3_SAMPLE_64.
v3_result Vst3Plugin::process(double** inputs, double** outputs, std::int32_t frames,
                              ParamChanges* changes) {
    v3_audio_bus_buffers in{};
    v3_audio_bus_buffers out{};
    in.num_channels = out.num_channels = 2;
    in.channel_buffers_64 = inputs;
    out.channel_buffers_64 = outputs;
    return call(in, out, frames, changes);
}

// A call with zero frames and null channel pointers that carries only the point at offset 0. The
// overload follows sampleSize, so the call agrees with setup_processing.
v3_result Vst3Plugin::set(v3_param_id id, double value) {
    ParamChanges changes;
    changes.add(id, {{0, value}});
    float* none[2] = {nullptr, nullptr};
    double* noneDouble[2] = {nullptr, nullptr};
    return sampleSize == V3_SAMPLE_64 ? process(noneDouble, noneDouble, 0, &changes)
                                      : process(none, none, 0, &changes);
}

// Only the component's activation is toggled; set_processing is not called again.
void Vst3Plugin::restart() {
    v3_cpp_obj(component)->set_active(component, 0);
    v3_cpp_obj(component)->set_active(component, 1);
}

}  // namespace kavro_test
