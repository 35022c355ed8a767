// The extended host requests: each sends one fixed opcode with its fields
// through sendToHost and turns the answer into its result kind. Without a
// host callback nothing is sent, and the answer 0 gives each kind's default.
#include <cstdint>

#include "EffectExtended.h"

namespace {

// Result kind "one-or-zero".
std::int32_t oneOrZero(VstIntPtr answer) noexcept {
    return answer != 0 ? 1 : 0;
}

}  // namespace

void EffectExtended::hostWantMidi(std::int32_t filter) noexcept {
    static_cast<void>(sendToHost(audioMasterWantMidi, 0, filter));
}

VstIntPtr EffectExtended::hostGetTime(std::int32_t filter) noexcept {
    return sendToHost(audioMasterGetTime, 0, filter);
}

VstIntPtr EffectExtended::hostTempoAt(std::int32_t position) noexcept {
    return sendToHost(audioMasterTempoAt, 0, position);
}

VstIntPtr EffectExtended::hostGetNumAutomatableParameters() noexcept {
    return sendToHost(audioMasterGetNumAutomatableParameters);
}

VstIntPtr EffectExtended::hostGetParameterQuantization() noexcept {
    return sendToHost(audioMasterGetParameterQuantization);
}

bool EffectExtended::hostIOChanged() noexcept {
    return sendToHost(audioMasterIOChanged) != 0;
}

bool EffectExtended::hostNeedIdle() noexcept {
    return sendToHost(audioMasterNeedIdle) != 0;
}

bool EffectExtended::hostSizeWindow(std::int32_t width, std::int32_t height) noexcept {
    return sendToHost(audioMasterSizeWindow, width, height) != 0;
}

// Only a positive answer refreshes the cache; no setter is called.
float EffectExtended::hostGetSampleRate() noexcept {
    const VstIntPtr answer = sendToHost(audioMasterGetSampleRate);
    if (answer > 0) {
        sampleRate = static_cast<float>(answer);
    }
    return sampleRate;
}

// Only an answer in 1 to INT32_MAX refreshes the cache: a wider one is no
// block size a host can mean, and is ignored like an answer of zero or less.
std::int32_t EffectExtended::hostGetBlockSize() noexcept {
    const VstIntPtr answer = sendToHost(audioMasterGetBlockSize);
    if (answer > 0 && answer <= INT32_MAX) {
        blockSize = static_cast<std::int32_t>(answer);
    }
    return blockSize;
}

VstIntPtr EffectExtended::hostGetInputLatency() noexcept {
    return sendToHost(audioMasterGetInputLatency);
}

VstIntPtr EffectExtended::hostGetOutputLatency() noexcept {
    return sendToHost(audioMasterGetOutputLatency);
}

// The pin number does not reach the host: index 0 is sent.
VstIntPtr EffectExtended::hostGetPreviousPlug(std::int32_t /*pin*/) noexcept {
    return sendToHost(audioMasterGetPreviousPlug);
}

VstIntPtr EffectExtended::hostGetNextPlug(std::int32_t /*pin*/) noexcept {
    return sendToHost(audioMasterGetNextPlug);
}

VstIntPtr EffectExtended::hostWillReplaceOrAccumulate() noexcept {
    return sendToHost(audioMasterWillReplaceOrAccumulate);
}

VstIntPtr EffectExtended::hostGetCurrentProcessLevel() noexcept {
    return sendToHost(audioMasterGetCurrentProcessLevel);
}

VstIntPtr EffectExtended::hostGetAutomationState() noexcept {
    return sendToHost(audioMasterGetAutomationState);
}

bool EffectExtended::hostOfflineStart(void* audioFiles, std::int32_t numAudioFiles,
                                      std::int32_t numNewAudioFiles) noexcept {
    return sendToHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, audioFiles) != 0;
}

bool EffectExtended::hostOfflineRead(void* offline, std::int32_t option, bool readSource) noexcept {
    return sendToHost(audioMasterOfflineRead, readSource ? 1 : 0, option, offline) != 0;
}

bool EffectExtended::hostOfflineWrite(void* offline, std::int32_t option) noexcept {
    return sendToHost(audioMasterOfflineWrite, 0, option, offline) != 0;
}

std::int32_t EffectExtended::hostOfflineGetCurrentPass() noexcept {
    return oneOrZero(sendToHost(audioMasterOfflineGetCurrentPass));
}

std::int32_t EffectExtended::hostOfflineGetCurrentMetaPass() noexcept {
    return oneOrZero(sendToHost(audioMasterOfflineGetCurrentMetaPass));
}

void EffectExtended::hostSetOutputSampleRate(float rate) noexcept {
    static_cast<void>(sendToHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate));
}

VstIntPtr EffectExtended::hostGetOutputSpeakerArrangement() noexcept {
    return sendToHost(audioMasterGetOutputSpeakerArrangement);
}

bool EffectExtended::hostGetVendorString(char* text) noexcept {
    return sendToHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool EffectExtended::hostGetProductString(char* text) noexcept {
    return sendToHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstIntPtr EffectExtended::hostGetVendorVersion() noexcept {
    return sendToHost(audioMasterGetVendorVersion);
}

VstIntPtr EffectExtended::hostVendorSpecific(std::int32_t index, VstIntPtr value, void* ptr,
                                             float opt) noexcept {
    return sendToHost(audioMasterVendorSpecific, index, value, ptr, opt);
}

std::int32_t EffectExtended::hostCanDo(const char* text) noexcept {
    // The host only reads the word; the callback's ptr field is untyped.
    return oneOrZero(sendToHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

VstIntPtr EffectExtended::hostGetLanguage() noexcept {
    return sendToHost(audioMasterGetLanguage);
}

VstIntPtr EffectExtended::hostOpenWindow(void* window) noexcept {
    return sendToHost(audioMasterOpenWindow, 0, 0, window);
}

bool EffectExtended::hostCloseWindow(void* window) noexcept {
    return sendToHost(audioMasterCloseWindow, 0, 0, window) != 0;
}

VstIntPtr EffectExtended::hostGetDirectory() noexcept {
    return sendToHost(audioMasterGetDirectory);
}

bool EffectExtended::hostUpdateDisplay() noexcept {
    return sendToHost(audioMasterUpdateDisplay) != 0;
}

bool EffectExtended::hostBeginEdit(std::int32_t index) noexcept {
    return sendToHost(audioMasterBeginEdit, index) != 0;
}

bool EffectExtended::hostEndEdit(std::int32_t index) noexcept {
    return sendToHost(audioMasterEndEdit, index) != 0;
}

// The three requests that hand the host a record it must fill send nothing
// for a null one.
bool EffectExtended::hostOpenFileSelector(void* fileSelect) noexcept {
    return fileSelect != nullptr && sendToHost(audioMasterOpenFileSelector, 0, 0, fileSelect) != 0;
}

bool EffectExtended::hostCloseFileSelector(void* fileSelect) noexcept {
    return fileSelect != nullptr && sendToHost(audioMasterCloseFileSelector, 0, 0, fileSelect) != 0;
}

bool EffectExtended::hostGetChunkFile(char* path) noexcept {
    return path != nullptr && sendToHost(audioMasterGetChunkFile, 0, 0, path) != 0;
}

VstIntPtr EffectExtended::hostGetInputSpeakerArrangement() noexcept {
    return sendToHost(audioMasterGetInputSpeakerArrangement);
}
