#pragma once
// The maintenance statistics: the travel of each axis ("723" to "728"), the hours the
// program has run in total ("729") and in this run ("730"), and the spindle starts
// ("731"). "1104" zeroes the spindle starts; "298" zeroes everything, behind the
// maintenance password when "ToolControl.bin" in the program folder holds one (its
// first line). The edits show the counters and take no typing: nothing typed there
// would ever be taken back. The engine writes the counters when it saves its settings
// at shutdown.

#include <QDialog>

#include <functional>
#include <string>

class MotionEngine;
class QLineEdit;

namespace config
{

class Maintenance : public QDialog
{
    Q_OBJECT
  public:
    explicit Maintenance(MotionEngine& engine, QWidget* parent = nullptr);

    // The password prompt: the text typed, empty after Cancel. A prompt of our own
    // until another is set.
    std::function<std::string()> AskPassword;

    void ResetSpindleStarts();
    // False when the password did not match (nothing changed).
    bool ResetAll();
    static std::string PasswordFile();

  private:
    void Show(double totalHours, double runHours);

    MotionEngine& engine_;
    QLineEdit* travel_[6] = {};
    QLineEdit* total_ = nullptr;
    QLineEdit* run_ = nullptr;
    QLineEdit* starts_ = nullptr;
};

} // namespace config
