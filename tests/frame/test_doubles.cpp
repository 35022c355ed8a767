/*
 * Provides the test doubles for the frame tests: a recording host callback and an editor that logs
 * its calls. recordingCallback appends every call to one RecordingHost, which lives in a
 * function-local static shared by all tests, and answers with its configured value. That state
 * persists across tests, so resetRecordingHost must run before each use. Each TestEditor operation
 * writes its name to an optional log and keeps its arguments.
 */
#include "test_doubles.h"

bool operator==(const HostCall& a, const HostCall& b) {
    // Every field is compared exactly, opt included, so gtest can compare recorded call vectors.
    return a.effect == b.effect && a.opcode == b.opcode && a.index == b.index &&
           a.value == b.value && a.ptr == b.ptr && a.opt == b.opt;
}

// gtest uses PrintTo to show HostCall values in failure messages.
void PrintTo(const HostCall& call, std::ostream* out) {
    *out << "{effect " << static_cast<const void*>(call.effect) << ", opcode " << call.opcode
         << ", index " << call.index << ", value " << call.value << ", ptr " << call.ptr << ", opt "
         << call.opt << "}";
}

RecordingHost& recordingHost() {
    static RecordingHost host;
    return host;
}

void resetRecordingHost(VstIntPtr answer) {
    recordingHost().calls.clear();
    recordingHost().answer = answer;
}

VstIntPtr VSTCALLBACK recordingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                        VstIntPtr value, void* ptr, float opt) {
    RecordingHost& host = recordingHost();
    host.calls.push_back(HostCall{effect, opcode, index, value, ptr, opt});
    return host.answer;
}

void TestEditor::note(const char* call) {
    // Without a log, the calls are not recorded at all.
    if (log != nullptr) {
        log->push_back(call);
    }
}

TestEditor::~TestEditor() {
    // Logging from the destructor lets tests see when the effect deletes its editor.
    note("editor ~");
}

bool TestEditor::getRect(void* rect) noexcept {
    note("editor getRect");
    pointers.push_back(rect);
    return answer;
}

bool TestEditor::open(void* parent) noexcept {
    note("editor open");
    pointers.push_back(parent);
    return answer;
}

void TestEditor::close() noexcept {
    note("editor close");
}

void TestEditor::idle() noexcept {
    note("editor idle");
}

bool TestEditor::keyDown(VstKeyCode& key) noexcept {
    note("editor keyDown");
    downs.push_back(key);
    return answer;
}

bool TestEditor::keyUp(VstKeyCode& key) noexcept {
    note("editor keyUp");
    ups.push_back(key);
    return answer;
}

bool TestEditor::setKnobMode(std::int32_t mode) noexcept {
    note("editor setKnobMode");
    knobModes.push_back(mode);
    return answer;
}
