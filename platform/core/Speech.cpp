/*
 * Turns texts into speech with espeak-ng on one thread, which starts with the first posted job and
 * alone calls the library. Speak and SynthesiseSpeech both post a Job; the thread takes jobs in
 * order, gathers the samples through the library's callback, and gives them either to the waiting
 * caller's promise or to the sink. The worker's lock guards the queue, the sink and the counters,
 * but is released while a text is synthesised and delivered.
 */
#include "platform/core/Speech.h"

#include <espeak-ng/speak_lib.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace platform
{
namespace
{
struct Job
{
    std::string Text, Voice;
    // Points at a promise on the stack of SynthesiseSpeech, which stays blocked until the value is
    // set.
    std::promise<std::vector<int16_t>>* Result = nullptr; // null: for the sink
};

std::vector<int16_t>* g_Collecting = nullptr; // the worker's current buffer

// In synchronous mode espeak-ng calls this on the worker thread from within espeak_Synth, so the
// buffer pointer needs no lock. Returning 0 lets synthesis continue.
int Collect(short* wav, int count, espeak_EVENT*)
{
    if (wav && count > 0 && g_Collecting) g_Collecting->insert(g_Collecting->end(), wav, wav + count);
    return 0;
}

class Worker
{
  public:
    ~Worker()
    {
        {
            std::lock_guard lock(Lock);
            Quit = true;
        }
        Wake.notify_all();
        if (Thread.joinable()) Thread.join();
    }

    void Post(Job job)
    {
        {
            std::lock_guard lock(Lock);
            if (!Thread.joinable()) Thread = std::thread([this] { Run(); });
            Jobs.push_back(std::move(job));
            ++Posted;
        }
        Wake.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock lock(Lock);
        Idle.wait(lock, [this] { return Done == Posted; });
    }

    SpeechSink SwapSink(SpeechSink sink)
    {
        std::lock_guard lock(Lock);
        std::swap(Sink, sink);
        return sink;
    }

    int Rate = 0; // set by the worker on start; -1 when the library could not start

  private:
    void Run()
    {
        Rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (Rate > 0) espeak_SetSynthCallback(Collect);
        std::unique_lock lock(Lock);
        for (;;)
        {
            Wake.wait(lock, [this] { return Quit || !Jobs.empty(); });
            // Quit ends the loop only once the queue is empty, so jobs already posted are still
            // finished and no promise is left unset.
            if (Jobs.empty() && Quit) break;
            Job job = std::move(Jobs.front());
            Jobs.pop_front();
            // The sink is copied under the lock because SetSpeechSink may replace it while this
            // job runs.
            SpeechSink sink = Sink;
            lock.unlock();
            std::vector<int16_t> samples;
            if (Rate > 0)
            {
                g_Collecting = &samples;
                espeak_SetVoiceByName(job.Voice.c_str());
                // The size counts the terminating zero as well.
                espeak_Synth(job.Text.c_str(), job.Text.size() + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_AUTO | espeakPHONEMES | espeakENDPAUSE, nullptr, nullptr);
                espeak_Synchronize();
                g_Collecting = nullptr;
            }
            if (job.Result)
                job.Result->set_value(std::move(samples));
            else if (sink && !samples.empty())
                sink(job.Text, samples, Rate);
            lock.lock();
            // Counted after delivery, so WaitForSpeech returns only when the sink has returned
            // too.
            ++Done;
            Idle.notify_all();
        }
        lock.unlock();
        if (Rate > 0) espeak_Terminate();
    }

    std::mutex Lock;
    std::condition_variable Wake, Idle;
    std::deque<Job> Jobs;
    SpeechSink Sink;
    std::thread Thread;
    bool Quit = false;
    uint64_t Posted = 0, Done = 0;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
}
} // namespace

void Speak(const std::string& text, const std::string& voice)
{
    if (text.empty()) return;
    TheWorker().Post({text, voice, nullptr});
}

bool SynthesiseSpeech(const std::string& text, const std::string& voice, std::vector<int16_t>& samples, int& rate)
{
    std::promise<std::vector<int16_t>> result;
    std::future<std::vector<int16_t>> done = result.get_future();
    TheWorker().Post({text, voice, &result});
    samples = done.get();
    // Read only after get(): the worker sets Rate before it fulfils a promise.
    rate = TheWorker().Rate;
    return rate > 0;
}

SpeechSink SetSpeechSink(SpeechSink sink)
{
    return TheWorker().SwapSink(std::move(sink));
}

void WaitForSpeech()
{
    TheWorker().WaitIdle();
}

std::string VoiceForLanguage(int id)
{
    switch (id)
    {
    case 0x0809:
        return "en-gb";
    case 0x0407:
        return "de";
    case 0x040C:
        return "fr";
    case 0x0410:
        return "it";
    case 0x040A:
    case 0x0C0A:
        return "es";
    case 0x0413:
        return "nl";
    case 0x0416:
        return "pt-br";
    default:
        return "en-us";
    }
}

} // namespace platform
