#pragma once
// Whether the slaves on a Modbus line answer, as the two polls see it.
//
// A transfer is answered when the slave replied: with its data, or with an exception code
// that refuses that one transfer (a register it lacks) while the line itself is sound. It goes
// unanswered on a time-out, a garbled reply or a port that is not open. A single missed reply
// is no loss: a busy slave misses one now and then. Each slave is watched on its own, so one
// that answers never hides one that has gone silent: a slave counts as lost after three of
// its polls in a row went unanswered, or once one goes unanswered a second or more after its
// last answer (a slow poll); its next answered poll brings it back. The link is lost while
// any of its slaves is.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

    // On the poll's thread, for one pass: each transfer that ran, with its slave, result and
    // where it went ("block 1", "transfer 5"); each slave that is still polled but had
    // nothing due in this pass, or waiting after its failures (Polled); then EndAt, at the
    // time of the poll's clock. A slave neither polled nor asked in a pass is forgotten, lost
    // or not.
    void Transfer(int slave, int result, const std::string& where);
    void Polled(int slave);
    void EndAt(int64_t nowMs);

    // The link as the last pass left it: lost, with the result and the transfer that went
    // unanswered last on a lost slave. Any thread.
    bool Lost(int* result = nullptr, std::string* where = nullptr) const;
    // One slave as the last pass left it: lost, or not (also when it is not polled). Any thread.
    bool SlaveLost(int slave) const;

  private:
    struct Slave
    {
        // The pass under way.
        bool Polled = false;
        bool Ran = false;
        bool Unanswered = false;
        int Result = 0;
        std::string Where;
        // Across passes.
        int UnansweredInARow = 0;
        std::optional<int64_t> LastAnswerMs;
        bool Lost = false;
    };
    std::map<int, Slave> m_Slaves; // the poll's thread only

    mutable std::mutex m_Lock; // what other threads read
    bool m_Lost = false;
    std::set<int> m_LostSlaves;
    int m_LostResult = 0;
    std::string m_LostWhere;
};
