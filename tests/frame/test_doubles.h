// The frame tests' doubles of the two things outside an effect: the host
// (a callback that records every request and answers what the test sets) and
// an editor (records every call with what it received, answers as told).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "EffectEditor.h"
#include "vst_interface.h"

// One request as the host saw it.
struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

// Equal when every field is; printed whole when a comparison fails.
bool operator==(const HostCall& a, const HostCall& b);
void PrintTo(const HostCall& call, std::ostream* out);

struct RecordingHost {
    std::vector<HostCall> calls;
    VstIntPtr answer = 0;
};

// The one recorder the callback writes to.
RecordingHost& recordingHost();

// Clears the record and sets the answer to every request.
void resetRecordingHost(VstIntPtr answer = 0);

VstIntPtr VSTCALLBACK recordingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                        VstIntPtr value, void* ptr, float opt);

// Every call lands in `log` when one is given ("editor getRect", ...,
// "editor ~" from the destructor, which the owning effect runs; the log must
// outlive the effect); the arguments are kept.
class TestEditor : public EffectEditor {
  public:
    explicit TestEditor(std::vector<std::string>* log, bool answer = true) noexcept
        : log(log), answer(answer) {}
    ~TestEditor() override;

    bool getRect(void* rect) noexcept override;
    bool open(void* parent) noexcept override;
    void close() noexcept override;
    void idle() noexcept override;
    bool keyDown(VstKeyCode& key) noexcept override;
    bool keyUp(VstKeyCode& key) noexcept override;
    bool setKnobMode(std::int32_t mode) noexcept override;

    std::vector<std::string>* log;
    bool answer;                    // what every bool operation answers
    std::vector<void*> pointers;    // getRect's and open's argument, in order
    std::vector<VstKeyCode> downs;  // keyDown's records
    std::vector<VstKeyCode> ups;    // keyUp's records
    std::vector<std::int32_t> knobModes;

  private:
    void note(const char* call);
};
