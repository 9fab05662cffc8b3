#pragma once
// The key-capture prompt: waits for one key and closes with its key code, the
// virtual-key code or-ed with 0x8000 for Ctrl, 0x800 for Alt and 0x400 for Shift. Ctrl
// or Shift alone keep it waiting; every other key, Esc and Enter included, is captured.
// The edit "1278" says "Press any Key".

#include <QDialog>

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

} // namespace config
