#pragma once
// Whether the slaves on a Modbus line answer, as the two polls see it.
//
// A transfer is answered when the slave replied: with its data, or with an exception code
// that refuses that one transfer (a register it lacks) while the line itself is sound. It goes
// unanswered on a time-out, a garbled reply or a port that is not open. A single missed reply
// is no loss: a busy slave misses one now and then. The link counts as lost after three polls
// in a row that went unanswered, or once a poll goes unanswered a second or more after the
// last answer (a slow poll); the next answered poll brings it back.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The slave replied (no error, or its exception code 1 to 8).
bool ModbusAnswered(int result);
// The transfer itself is at fault, not the line: the slave's exception code, or a transfer
// the poll would not put on the line (27, an unknown function or too many registers).
bool ModbusTransferFault(int result);
// "Illegal Data Address, exception 2"; the plain text for a fault that is no exception.
std::string ModbusFaultText(int result);

class ModbusLinkWatch
{
  public:
    static constexpr int LostAfterPolls = 3;
    static constexpr int64_t LostAfterMs = 1000;

    // On the poll's thread: each transfer of one poll with its result and where it went
    // ("block 1", "transfer 5"), then End (EndAt: at a time of the caller's steady clock).
    void Transfer(int result, const std::string& where);
    void End();
    void EndAt(int64_t nowMs);

    // The link as the last poll left it: lost, with the result and the transfer that went
    // unanswered last. Any thread.
    bool Lost(int* result = nullptr, std::string* where = nullptr) const;

  private:
    // The poll under way.
    bool m_Ran = false;
    bool m_Unanswered = false;
    int m_Result = 0;
    std::string m_Where;
    // Across polls.
    int m_UnansweredInARow = 0;
    std::optional<int64_t> m_LastAnswerMs;

    mutable std::mutex m_Lock; // what other threads read
    bool m_Lost = false;
    int m_LostResult = 0;
    std::string m_LostWhere;
};
