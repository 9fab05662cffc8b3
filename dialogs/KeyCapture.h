#pragma once
// The key-capture prompt: waits for one key and closes with its key code, the
// virtual-key code or-ed with 0x8000 for Ctrl, 0x800 for Alt and 0x400 for Shift. Ctrl
// or Shift alone keep it waiting; every other key, Esc and Enter included, is captured.
// The edit "1278" says "Press any Key".

#include "dialogs/ConfigSheet.h"

#include <QDialog>

#include <functional>

class MotionEngine;
class QLineEdit;

namespace config
{

class KeyCaptureDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit KeyCaptureDialog(QWidget* parent = nullptr);
    int Code() const { return code_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int code_ = 0;
};

// Runs the prompt; the captured code, 0 when its window was closed without one.
int CaptureKey(QWidget* parent = nullptr);

// The system hot keys: the twelve jog keys (capture buttons "247", "259", "265", "260",
// "266", "261", "267", "262", "268", "263", "269", "264"; edits "558", "565", "559",
// "566", "560", "567", "561", "568", "562", "569", "563", "570"), the DRO, MDI, load and
// list keys (buttons "552", "554", "556", "667"; edits "553", "555", "557", "564") and
// the fifteen OEM trigger codes (edits "610", "609", "608", "611" .. "613", "616",
// "615", "614", "617" .. "622"). Every key is stored as captured or typed. A code the
// engine cannot hold is refused aloud as its edit is left, and again at OK, which then
// stays open. OK ("1") writes; Cancel ("2"), Esc and the close box ask "Save changes?"
// when a key or code differs from what is stored.
class HotKeysDialog : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit HotKeysDialog(MotionEngine& engine, QWidget* parent = nullptr);

    // The key-capture prompt the buttons run (tests replace it).
    std::function<int()> CaptureKey;

  protected:
    bool Store() override;

  private:
    void Capture(int slot);          // 0-11 jog keys, 12-15 system keys
    QLineEdit* Edit(int edit) const; // 0-15 the keys, 16-30 the OEM codes

    MotionEngine& engine_;
    QLineEdit* keyEdits_[16] = {};
    QLineEdit* oemEdits_[15] = {};
    QString names_[31];  // each edit's name in a refusal
    QString opened_[31]; // each edit's text at open
};

// The menu command: the dialog over the dialog-open flag, then the jog tuning and the jog
// keys read back for the twelve directions.
void RunHotKeys(MotionEngine& engine);

} // namespace config
