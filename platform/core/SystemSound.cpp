// The program's sound output on ALSA's default device. One worker thread plays the
// queued sounds one after the other; the device is opened for each sound with the
// sound's own rate and channels and closed after it. A machine without a sound device
// plays nothing and says nothing: the worker drops what it cannot play.

#include "platform/core/Sound.h"

#include "platform/core/Speech.h"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace platform
{
namespace
{
class SoundWorker
{
  public:
    // The worker lives as long as the process: the speech worker and other threads may still
    // hand it a sound while the program ends, after static objects are torn down.
    static SoundWorker& Instance()
    {
        static SoundWorker* worker = new SoundWorker;
        return *worker;
    }
    void Queue(SoundSamples samples)
    {
        {
            std::lock_guard lock(m_Lock);
            m_Queue.push_back(std::move(samples));
        }
        m_Wake.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_Lock);
        m_Idle.wait(lock, [this] { return m_Queue.empty() && !m_Busy; });
    }

  private:
    SoundWorker() : m_Thread([this] { Run(); }) {}

    void Run()
    {
        std::unique_lock lock(m_Lock);
        for (;;)
        {
            m_Wake.wait(lock, [this] { return !m_Queue.empty(); });
            SoundSamples next = std::move(m_Queue.front());
            m_Queue.pop_front();
            m_Busy = true;
            lock.unlock();
            Play(next);
            lock.lock();
            m_Busy = false;
            if (m_Queue.empty()) m_Idle.notify_all();
        }
    }

    static void Play(const SoundSamples& s)
    {
        if (s.Rate <= 0 || s.Channels <= 0 || s.Samples.empty()) return;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
        // Half a second of latency: sounds are short and must not stutter.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(s.Channels), static_cast<unsigned>(s.Rate), 1,
                               500000) == 0)
        {
            const snd_pcm_uframes_t frames = s.Samples.size() / static_cast<size_t>(s.Channels);
            snd_pcm_uframes_t done = 0;
            while (done < frames)
            {
                const snd_pcm_sframes_t n = snd_pcm_writei(
                    pcm, s.Samples.data() + done * static_cast<size_t>(s.Channels), frames - done);
                if (n < 0)
                {
                    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
                    continue;
                }
                done += static_cast<snd_pcm_uframes_t>(n);
            }
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake, m_Idle;
    std::deque<SoundSamples> m_Queue;
    bool m_Busy = false;
    std::thread m_Thread;
};

// ALSA reports a missing device on stderr itself; the program stays quiet.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void InstallSystemSound()
{
    snd_lib_error_set_handler(&QuietAlsa);
    SetSoundOutput([](SoundSamples samples) { SoundWorker::Instance().Queue(std::move(samples)); });
    SetBeepHandler([](BeepKind kind) { PlaySamples(BeepSound(kind)); });
    SetSpeechSink(
        [](const std::string&, const std::vector<int16_t>& samples, int rate)
        {
            SoundSamples s;
            s.Rate = rate;
            s.Channels = 1;
            s.Samples = samples;
            PlaySamples(std::move(s));
        });
}

void WaitForSound()
{
    SoundWorker::Instance().Wait();
}

} // namespace platform
