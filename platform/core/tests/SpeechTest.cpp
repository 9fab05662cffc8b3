// Speech through the worker: the same samples as the espeak-ng program gives for the
// same text, Speak returns at once from any thread, and the sink hears every text.

#include "platform/core/Speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(Speech, SamplesEqualTheSpeechProgramsForTheSameText)
{
    const std::string text = "No Help Available for function 1234.";
    std::vector<int16_t> ours;
    int rate = 0;
    ASSERT_TRUE(platform::SynthesiseSpeech(text, "en-us", ours, rate));
    ASSERT_GT(ours.size(), 1000u);

    FILE* p = ::popen(("espeak-ng -v en-us --stdout '" + text + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string wav;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        wav.append(buffer, n);
    ::pclose(p);
    ASSERT_GT(wav.size(), 44u);
    int32_t wavRate = 0;
    std::memcpy(&wavRate, wav.data() + 24, 4);
    EXPECT_EQ(wavRate, rate);
    std::vector<int16_t> theirs((wav.size() - 44) / 2);
    std::memcpy(theirs.data(), wav.data() + 44, theirs.size() * 2);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

TEST(Speech, SpeakReturnsAtOnceAndTheSinkHearsEveryText)
{
    std::mutex lock;
    std::vector<std::string> heard;
    platform::SpeechSink previous = platform::SetSpeechSink(
        [&](const std::string& text, const std::vector<int16_t>& samples, int)
        {
            std::lock_guard guard(lock);
            if (!samples.empty()) heard.push_back(text);
        });
    // From another thread, as a script speaks: queued, not spoken, on return.
    std::chrono::steady_clock::duration took{};
    std::thread script(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            platform::Speak("Cycle start.");
            platform::Speak("Feed hold.");
            took = std::chrono::steady_clock::now() - start;
        });
    script.join();
    platform::WaitForSpeech();
    platform::SetSpeechSink(previous);
    EXPECT_EQ(heard, (std::vector<std::string>{"Cycle start.", "Feed hold."}));
    EXPECT_LT(took, std::chrono::seconds(5)) << "far less than speaking takes";
}
