#pragma once
// Text to speech. One worker thread owns the speech library: Speak queues a text and
// returns at once; the worker turns it into 16-bit mono samples in the voice asked
// for (a language name such as "en-us") and hands them to the installed sink, which
// the application points at its sound output. Without a sink nothing is heard.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform
{

using SpeechSink = std::function<void(const std::string& text, const std::vector<int16_t>& samples, int rate)>;

// Queues the text for the worker; returns at once, from any thread.
void Speak(const std::string& text, const std::string& voice = "en-us");

// The samples for a text, waited for; false when the speech library cannot start.
bool SynthesiseSpeech(const std::string& text, const std::string& voice, std::vector<int16_t>& samples,
                      int& rate);

// Installs the sink and returns the one it replaces.
SpeechSink SetSpeechSink(SpeechSink sink);

// Waits until the worker has spoken everything queued so far (tests).
void WaitForSpeech();

// The voice for a Windows language id (0x0409 "en-us", 0x0809 "en-gb", 0x0407 "de",
// ...); "en-us" for ids it does not know.
std::string VoiceForLanguage(int languageId);

} // namespace platform
