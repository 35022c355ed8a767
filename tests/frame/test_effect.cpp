/*
 * TestEffect turns each overridden EffectBase operation into a text entry such as "setProgram(3)",
 * built by the call, join and formatFloat helpers and appended to `calls` through record.
 * Operations that receive a pointer also store it in lastPtr. The sample-rate, block-size,
 * program, parameter-text and chunk operations then run EffectBase's default. The process variants
 * write a marker into the first output sample, parameters live in a four-slot array, and the chunk
 * operations return preset answers.
 */
#include "test_effect.h"

#include <cstdio>
#include <utility>

// "%.9g" keeps up to nine significant digits, enough for a float to read back, and drops trailing
// zeros: 48000.0f gives "48000" and 0.5f gives "0.5"; 32 bytes holds the longest result, such as
// "-1.17549435e-38".
std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

namespace {

// call("setProgram", "3") gives "setProgram(3)"; with no arguments it gives "open()".
std::string call(const char* name, const std::string& arguments = "") {
    return std::string(name) + "(" + arguments + ")";
}

// join(16, 0) gives "16,0"; setChunk uses it for its byte size and preset flag.
std::string join(std::int64_t a, std::int64_t b) {
    return std::to_string(a) + "," + std::to_string(b);
}

}  // namespace

TestEffect::TestEffect(audioMasterCallback hostCallback, std::int32_t numPrograms,
                       std::int32_t numParams) noexcept
    : EffectBase(hostCallback, numPrograms, numParams) {}

// destructions stays null unless a test sets it, and the counter it points to lives outside the
// effect, so a test can still read it after the frame has deleted the effect.
TestEffect::~TestEffect() {
    if (destructions != nullptr) {
        ++*destructions;
    }
}

// The entry is moved into the vector, so building it in the caller costs no second copy.
void TestEffect::record(std::string entry) noexcept {
    calls.push_back(std::move(entry));
}

void TestEffect::open() noexcept {
    record(call("open"));
}
void TestEffect::close() noexcept {
    record(call("close"));
}
void TestEffect::suspend() noexcept {
    record(call("suspend"));
}
void TestEffect::resume() noexcept {
    record(call("resume"));
}

// The entry is recorded before the base runs, so the order of calls is kept even if the base's
// effect is what the test checks; 44100.0f is recorded as "setSampleRate(44100)".
void TestEffect::setSampleRate(float rate) noexcept {
    record(call("setSampleRate", formatFloat(rate)));
    EffectBase::setSampleRate(rate);
}

void TestEffect::setBlockSize(std::int32_t size) noexcept {
    record(call("setBlockSize", std::to_string(size)));
    EffectBase::setBlockSize(size);
}

// A test can tell which of the three process paths ran from the first output sample: 1 here, 2 for
// double, plus 3 for process. It writes only when there is at least one frame and a first output
// channel.
void TestEffect::processReplacing(float** inputs, float** outputs,
                                  std::int32_t sampleFrames) noexcept {
    lastPtr = inputs;
    record(call("processReplacing", std::to_string(sampleFrames)));
    if (sampleFrames > 0 && outputs != nullptr && outputs[0] != nullptr) {
        outputs[0][0] = 1.0f;
    }
}

void TestEffect::processDoubleReplacing(double** inputs, double** outputs,
                                        std::int32_t sampleFrames) noexcept {
    lastPtr = inputs;
    record(call("processDoubleReplacing", std::to_string(sampleFrames)));
    if (sampleFrames > 0 && outputs != nullptr && outputs[0] != nullptr) {
        outputs[0][0] = 2.0;
    }
}

// process adds rather than overwrites, so a sample already holding 1.0 ends at 4.0, showing
// accumulation onto the existing output.
void TestEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept {
    lastPtr = inputs;
    record(call("process", std::to_string(sampleFrames)));
    if (sampleFrames > 0 && outputs != nullptr && outputs[0] != nullptr) {
        outputs[0][0] += 3.0f;
    }
}

// Only indexes 0 to 3 are stored; any other index is still recorded in calls but its value is
// dropped, so a stray index never writes past the array.
void TestEffect::setParameter(std::int32_t index, float value) noexcept {
    record(call("setParameter", std::to_string(index) + "," + formatFloat(value)));
    if (index >= 0 && index < 4) {
        parameters[index] = value;
    }
}

// An index outside 0 to 3 answers 0.0f, after being recorded.
float TestEffect::getParameter(std::int32_t index) noexcept {
    record(call("getParameter", std::to_string(index)));
    return index >= 0 && index < 4 ? parameters[index] : 0.0f;
}

std::int32_t TestEffect::getProgram() noexcept {
    record(call("getProgram"));
    return EffectBase::getProgram();
}

void TestEffect::setProgram(std::int32_t program) noexcept {
    record(call("setProgram", std::to_string(program)));
    EffectBase::setProgram(program);
}

void TestEffect::setProgramName(const char* name) noexcept {
    lastPtr = name;
    record(call("setProgramName"));
    EffectBase::setProgramName(name);
}

void TestEffect::getProgramName(char* name) noexcept {
    lastPtr = name;
    record(call("getProgramName"));
    EffectBase::getProgramName(name);
}

void TestEffect::getParamLabel(std::int32_t index, char* label) noexcept {
    lastPtr = label;
    record(call("getParamLabel", std::to_string(index)));
    EffectBase::getParamLabel(index, label);
}

void TestEffect::getParamDisplay(std::int32_t index, char* text) noexcept {
    lastPtr = text;
    record(call("getParamDisplay", std::to_string(index)));
    EffectBase::getParamDisplay(index, text);
}

void TestEffect::getParamName(std::int32_t index, char* text) noexcept {
    lastPtr = text;
    record(call("getParamName", std::to_string(index)));
    EffectBase::getParamName(index, text);
}

// The base runs for its effect on *data, but its answer is discarded: the test chooses the size
// through getChunkAnswer. A preset request is recorded as "getChunk(1)".
std::int32_t TestEffect::getChunk(void** data, bool isPreset) noexcept {
    lastPtr = data;
    record(call("getChunk", std::to_string(isPreset ? 1 : 0)));
    EffectBase::getChunk(data, isPreset);
    return getChunkAnswer;
}

// setChunk(data, 16, false) is recorded as "setChunk(16,0)", and the answer comes from
// setChunkAnswer, not from the base.
std::int32_t TestEffect::setChunk(void* data, std::int32_t byteSize, bool isPreset) noexcept {
    lastPtr = data;
    record(call("setChunk", join(byteSize, isPreset ? 1 : 0)));
    EffectBase::setChunk(data, byteSize, isPreset);
    return setChunkAnswer;
}

// Recorded only; the base is not called and the meter always reads 0.
float TestEffect::getVu() noexcept {
    record(call("getVu"));
    return 0.0f;
}
