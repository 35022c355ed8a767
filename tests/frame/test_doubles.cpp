#include "test_doubles.h"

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
    if (log != nullptr) {
        log->push_back(call);
    }
}

TestEditor::~TestEditor() {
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
