/*
 * Captures single key presses as codes and edits the machine's hot keys with them. The sheet
 * treats its 31 edits as one numbered row (0 to 11 jog keys, 12 to 15 system keys, 16 to 30 OEM
 * codes), and the setting names, captions and opening texts all use that number. A capture changes
 * the text of an edit and nothing else; Store checks the whole row and then writes the profile and
 * the engine. The engine's jog keys are not set by Store: RunHotKeys reads them back from the
 * profile after the dialog has closed.
 */
#include "dialogs/KeyCapture.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "platform/ui/KeyCodes.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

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
    // The edit must not take the focus, or the key presses would go to it and not to the dialog's
    // keyPressEvent.
    edit->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit);
    setFocusPolicy(Qt::StrongFocus);
}

// The base class is not called, which is what keeps Esc from closing the prompt and lets it be
// captured like other keys. Ctrl+Shift+A ends as 0x41 | 0x8000 | 0x400 = 0x8441, or 33857 in the
// edit.
void KeyCaptureDialog::keyPressEvent(QKeyEvent* event)
{
    using namespace platform::ui;
    event->accept();
    int key = WindowsKeyCode(*event);
    // A key without a Windows code leaves the prompt waiting and code_ unchanged.
    if (key == 0) return;
    code_ = key;
    if (key == VK_CONTROL || key == VK_SHIFT) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The test for VK_MENU gives Alt pressed alone its flag whatever modifiers the event reports:
    // 0x12 | 0x800 = 0x812.
    if (mods & Qt::AltModifier || key == VK_MENU) code_ |= 0x800;
    if (mods & Qt::ControlModifier) code_ |= 0x8000;
    if (mods & Qt::ShiftModifier) code_ |= 0x400;
    accept();
}

int CaptureKey(QWidget* parent)
{
    KeyCaptureDialog prompt(parent);
    // The result is tested, not just the code: after Ctrl alone and then the close box, code_
    // holds Ctrl's code but the answer is 0.
    return prompt.exec() == QDialog::Accepted ? prompt.Code() : 0;
}

// ---------------------------------------------------------------------------

namespace
{
const char* const SystemKeys[4] = {"DROHotKey", "MDIHotKey", "GCodeHotKey", "ListKey"};

// The setting an edit of the dialog holds: the twelve jog keys, the four system keys and
// the fifteen OEM codes, in the order of their edits.
std::string EditSetting(int edit)
{
    // Edit 3 is "AxisKeys3", edit 13 is "MDIHotKey" and edit 16 is "OEM1", as the OEM names count
    // from 1.
    if (edit < 12) return Keyed("AxisKeys%d", edit);
    if (edit < 16) return SystemKeys[edit - 12];
    return Keyed("OEM%d", edit - 15);
}
} // namespace

HotKeysDialog::HotKeysDialog(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("系统热键设置");
    // The jog keys beside the system keys and OEM codes: all of it fits a 1024 x 768 screen.
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(columns);
    auto* jog = new QGroupBox("点动热键", this);
    auto* jogGrid = new QGridLayout(jog);
    jogGrid->addWidget(new QLabel("扫描代码", jog), 0, 1);
    const char* jogCaptions[12] = {"X++",      "X--",      "Y++",      "Y--",      "Z++",     "Z--",
                                   "A / U ++", "A / U --", "B / V ++", "B / V --", "C / W++", "C / W--"};
    // The three jog arrays run in step, two entries to an axis with plus first. Slot 3 is "Y--",
    // with button 260, edit 566 and setting "AxisKeys3".
    const int jogButtons[12] = {247, 259, 265, 260, 266, 261, 267, 262, 268, 263, 269, 264};
    const int jogEdits[12] = {558, 565, 559, 566, 560, 567, 561, 568, 562, 569, 563, 570};
    XmlProfile& p = engine_.Profile;
    auto addKey = [&](QWidget* box, QGridLayout* grid, int slot, int row, const char* caption, int buttonId,
                      int editId, int value)
    {
        auto* button = new QPushButton(caption, box);
        button->setObjectName(QString::number(buttonId));
        button->setAutoDefault(false);
        grid->addWidget(button, row, 0);
        keyEdits_[slot] = new QLineEdit(QString::number(value), box);
        keyEdits_[slot]->setObjectName(QString::number(editId));
        grid->addWidget(keyEdits_[slot], row, 1);
        names_[slot] = QString(caption).trimmed();
        // The slot is captured by value because the click comes long after the constructor's
        // locals are gone.
        connect(button, &QPushButton::clicked, this, [this, slot] { Capture(slot); });
    };
    // Row 0 holds the column heading, so slot i stands in row i + 1. A key missing from the
    // profile shows as 999.
    for (int i = 0; i < 12; ++i)
        addKey(jog, jogGrid, i, i + 1, jogCaptions[i], jogButtons[i], jogEdits[i],
               p.GetInt(Prefs, Keyed("AxisKeys%d", i), 999));
    columns->addWidget(jog);
    columns->addLayout(right);
    auto* system = new QGroupBox("系统热键", this);
    auto* systemGrid = new QGridLayout(system);
    const char* systemCaptions[4] = {"DRO选择 ", "MDI选择  ", "载入G-代码", "代码单"};
    const int systemButtons[4] = {552, 554, 556, 667};
    const int systemEdits[4] = {553, 555, 557, 564};
    for (int i = 0; i < 4; ++i)
        addKey(system, systemGrid, 12 + i, i, systemCaptions[i], systemButtons[i], systemEdits[i],
               p.GetInt(Prefs, SystemKeys[i], 999));
    right->addWidget(system);
    auto* oem = new QGroupBox("外部按钮-OEM代码", this);
    auto* oemGrid = new QGridLayout(oem);
    const int oemIds[15] = {610, 609, 608, 611, 612, 613, 616, 615, 614, 617, 618, 619, 620, 621, 622};
    for (int i = 0; i < 15; ++i)
    {
        // Eight triggers to a column pair: number 10 (i = 9) has its label in row 1, column 2 and
        // its edit in column 3.
        oemGrid->addWidget(new QLabel(QString("激发 #%1").arg(i + 1), oem), i % 8, (i / 8) * 2);
        oemEdits_[i] = new QLineEdit(QString::number(engine_.OemTrigCode[i]), oem);
        oemEdits_[i]->setObjectName(QString::number(oemIds[i]));
        oemGrid->addWidget(oemEdits_[i], i % 8, (i / 8) * 2 + 1);
        names_[16 + i] = QString("激发 #%1").arg(i + 1);
    }
    right->addWidget(oem);
    AddOkCancel(this, layout);
    // Runs after all edits are filled, since the opening texts are what Store compares with and
    // falls back to.
    for (int i = 0; i < 31; ++i)
    {
        opened_[i] = Edit(i)->text();
        GuardSettingEdit(Edit(i), EditSetting(i), names_[i], windowTitle());
    }
    // The member hides the function of the same name, hence the config:: in front of the call.
    CaptureKey = [this] { return config::CaptureKey(this); };
    Stored().Take();
}

QLineEdit* HotKeysDialog::Edit(int edit) const
{
    return edit < 16 ? keyEdits_[edit] : oemEdits_[edit - 16];
}

void HotKeysDialog::Capture(int slot)
{
    const int code = CaptureKey ? CaptureKey() : 0;
    if (code == 0) return; // closed without a key
    keyEdits_[slot]->setText(QString::number(code));
}

bool HotKeysDialog::Store()
{
    // Every value is checked before any is stored: a code the engine cannot hold (not a
    // whole number, a key code outside 0 to 65535, an OEM code beyond 16 bits) stops the
    // OK, and its edit shows what it held at open.
    int32_t code[31];
    for (int i = 0; i < 31; ++i)
    {
        const QString text = Edit(i)->text();
        // Text unchanged since opening is only parsed and not held to the setting's limits, so an
        // old stored code does not block an OK that changes something else.
        const std::optional<double> v =
            text == opened_[i] ? NumberFromText(text)
                               : TypedSetting(EditSetting(i), names_[i], text, opened_[i], windowTitle());
        if (!v)
        {
            Edit(i)->setText(opened_[i]);
            Edit(i)->setFocus();
            return false;
        }
        code[i] = static_cast<int32_t>(*v);
    }
    XmlProfile& p = engine_.Profile;
    // Jog keys as loaded, captured or typed; the menu command reads them back.
    for (int i = 0; i < 12; ++i)
        p.WriteInt(Prefs, EditSetting(i), code[i]);
    // The engine keeps its four system keys in the order DRO, MDI, load, list.
    for (int i = 0; i < 4; ++i)
    {
        // System keys go to the profile and the engine together, so they need no reading back
        // after the dialog.
        p.WriteInt(Prefs, SystemKeys[i], code[12 + i]);
        engine_.HotKeys[i] = code[12 + i];
    }
    for (int i = 0; i < 15; ++i)
    {
        engine_.OemTrigCode[i] = static_cast<int16_t>(code[16 + i]);
        if (i < 6) p.WriteInt(Prefs, EditSetting(16 + i), code[16 + i]);
    }
    // The stored texts become the new opening texts, so a later Store compares with what was
    // written last.
    for (int i = 0; i < 31; ++i)
        opened_[i] = Edit(i)->text();
    return true;
}

void RunHotKeys(MotionEngine& engine)
{
    engine.Block.DialogOpen = 1;
    {
        // The inner block destroys the dialog before the dialog-open flag is lowered.
        HotKeysDialog dialog(engine);
        dialog.exec();
    }
    engine.Block.DialogOpen = 0;
    // Runs after a cancel too and then reloads the stored values. Two directions share an axis: i
    // = 6 and 7 both load the tuning of axis 3.
    for (int i = 0; i < 12; ++i)
    {
        engine.LoadMotorTuning(i / 2);
        engine.AxisKeys[i] = engine.Profile.GetInt(Prefs, Keyed("AxisKeys%d", i), 999);
    }
}

} // namespace config
