#pragma once
// The values the script functions keep in the engine between calls: the script
// timers, the IsFirst marker, the coordinates GetCoord last took, the trigger-macro
// number, the save-wizard request, and the ticker and user-label texts the screens'
// labels show. Numbers are written whole by one thread and read by others; the texts
// cross threads under the record's lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class ScriptValues
{
  public:
    static constexpr int TimerCount = 25; // timers 0-24
    static constexpr int TextCount = 256; // tickers and user labels 0-255

    // Kernel-period counter values at each timer's SetTimer.
    std::array<std::atomic<int32_t>, TimerCount> TimerMarks{};
    // 0.0 after a reset; the first IsFirst sets it to 1.0.
    std::atomic<double> FirstMarker{0.0};
    // X, Y, Z and A of the last "Enter Coordinates" dialog.
    std::array<std::atomic<double>, 4> LastCoordinates{};
    std::atomic<int32_t> TriggerMacro{0}; // stored for macros; nothing else reads it
    std::atomic<uint8_t> SaveWizardRequest{0};

    // Ticker and user-label text n; "" outside 0-255 (setting one there does nothing).
    std::string Ticker(int n) const;
    void SetTicker(int n, const std::string& text);
    std::string UserLabel(int n) const;
    void SetUserLabel(int n, const std::string& text);

  private:
    mutable std::mutex m_Lock;
    std::array<std::string, TextCount> m_Tickers, m_Labels;
};
