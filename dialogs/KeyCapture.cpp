#include "dialogs/KeyCapture.h"

#include "platform/ui/KeyCodes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace config
{

KeyCaptureDialog::KeyCaptureDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("设置热键");
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QLineEdit("Press any Key", this);
    edit->setObjectName("1278");
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit);
    setFocusPolicy(Qt::StrongFocus);
}

void KeyCaptureDialog::keyPressEvent(QKeyEvent* event)
{
    using namespace platform::ui;
    event->accept();
    int key = WindowsKeyCode(*event);
    if (key == 0) return;
    code_ = key;
    if (key == VK_CONTROL || key == VK_SHIFT) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::AltModifier || key == VK_MENU) code_ |= 0x800;
    if (mods & Qt::ControlModifier) code_ |= 0x8000;
    if (mods & Qt::ShiftModifier) code_ |= 0x400;
    accept();
}

int CaptureKey(QWidget* parent)
{
    KeyCaptureDialog prompt(parent);
    return prompt.exec() == QDialog::Accepted ? prompt.Code() : 0;
}

} // namespace config
