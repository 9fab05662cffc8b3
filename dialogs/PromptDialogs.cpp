/*
 * Builds small modal windows in code; their members carry the values and their controls are only a
 * view of them. In the numeric prompts exec copies the members into the controls and then blocks,
 * while accept parses the edits and calls QDialog::accept only when the parsing succeeds, so a
 * cancelled or refused entry leaves the members alone. ReadAll is the common gate for that. The
 * reset warning and the font window work on an engine held by reference, which must outlive them.
 */
#include "dialogs/PromptDialogs.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "widgets/controls/FontPickerButton.h"
#include "widgets/controls/Static.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

namespace prompts
{

// Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3; very large or
// small values take an exponent, as in 1e+20. The conversion ignores the locale and writes no
// terminating zero, which is why the length comes from r.ptr.
QString NumberText(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

bool ReadNumber(const QLineEdit& edit, double& value)
{
    return platform::ParseDouble(edit.text().toStdString(), value);
}

namespace
{
// Turns autoDefault off because Qt switches it on for push buttons in a dialog, and Enter would
// then press whichever button has the focus. With it off, Enter goes to the button marked by
// setDefault.
QPushButton* Button(QWidget* owner, int id, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

// The owner widget deletes the edit, so callers keep plain pointers.
QLineEdit* Edit(QWidget* owner, int id)
{
    auto* e = new QLineEdit(owner);
    e->setObjectName(QString::number(id));
    return e;
}

// Reads every edit into its number; the first that is not one keeps the dialog open.
bool ReadAll(QLineEdit* const* edits, double* const* values, int count)
{
    // Room for eight numbers, so count must not exceed that; the callers here pass 1 or 4.
    double read[8];
    for (int i = 0; i < count; ++i)
        if (!ReadNumber(*edits[i], read[i]))
        {
            platform::MessageBox("Please enter a number.", "Corvane",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            // The refused text stays in place, focused and selected, so the next keystroke
            // replaces it.
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
    // Copying waits until the whole set has parsed. With 1, 2, abc, 4 typed, the third edit fails
    // and the first two targets keep their old numbers too.
    for (int i = 0; i < count; ++i)
        *values[i] = read[i];
    return true;
}
} // namespace

// ---- GetCoords ------------------------------------------------------------------------

GetCoords::GetCoords(QWidget* parent) : QDialog(parent)
{
    setObjectName("305");
    setWindowTitle("Enter Coordinates");
    auto* form = new QFormLayout(this);
    m_Prompt = new QLabel(this);
    m_Prompt->setObjectName("624");
    form->addRow(m_Prompt);
    const char* labels[4] = {"X", "Y", "Z", "A"};
    for (int i = 0; i < 4; ++i)
    {
        // Object names run from 620 to 623 in the order X, Y, Z, A; exec and accept rely on that
        // same order when they index the edits.
        m_Edits[i] = Edit(this, 620 + i);
        form->addRow(labels[i], m_Edits[i]);
    }
    auto* row = new QHBoxLayout;
    QPushButton* ok = Button(this, 1, "确定");
    ok->setDefault(true);
    QPushButton* cancel = Button(this, 547, "取消");
    row->addWidget(ok);
    row->addWidget(cancel);
    form->addRow(row);
    // accept is virtual, so this connection runs the override that checks the numbers first.
    connect(ok, &QPushButton::clicked, this, &GetCoords::accept);
    connect(cancel, &QPushButton::clicked, this, &GetCoords::reject);
}

// Refills the edits on each run, so text left from an earlier cancelled run does not come back.
// The members must be set before the call.
int GetCoords::exec()
{
    m_Prompt->setText(Prompt);
    const double values[4] = {X, Y, Z, A};
    for (int i = 0; i < 4; ++i)
        m_Edits[i]->setText(NumberText(values[i]));
    return QDialog::exec();
}

// Reached by a click on OK and, as OK is the default button, by Enter. When an edit is refused
// QDialog::accept is not called, so exec keeps running and the window stays up.
void GetCoords::accept()
{
    double* values[4] = {&X, &Y, &Z, &A};
    if (ReadAll(m_Edits, values, 4)) QDialog::accept();
}

// ---- QuestionDialog -----------------------------------------------------------------

QuestionDialog::QuestionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("257");
    setWindowTitle(QString::fromUtf8(" 回答这个问题:"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* box = new QVBoxLayout(this);
    m_Prompt = new QLabel(this);
    m_Prompt->setObjectName("505");
    m_Prompt->setWordWrap(true);
    m_Edit = Edit(this, 504);
    QPushButton* ok = Button(this, 1, "确定");
    ok->setDefault(true);
    box->addWidget(m_Prompt);
    box->addWidget(m_Edit);
    box->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QuestionDialog::accept);
}

// Selects the shown answer so that typing replaces it at once. Accepting it unchanged still parses
// the text, so Answer comes back rounded to the 15 digits shown.
int QuestionDialog::exec()
{
    m_Prompt->setText(Prompt);
    m_Edit->setText(NumberText(Answer));
    m_Edit->setFocus();
    m_Edit->selectAll();
    return QDialog::exec();
}

// Passes the single edit to ReadAll as an array of one; a refused text leaves Answer unchanged.
void QuestionDialog::accept()
{
    double* values[1] = {&Answer};
    if (ReadAll(&m_Edit, values, 1)) QDialog::accept();
}

// ---- PrepMoveDialog ------------------------------------------------------------------

PrepMoveDialog::PrepMoveDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("289");
    setWindowTitle("Preperation Positioning:");
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel("Preperational Move to:", this));
    auto* form = new QFormLayout;
    const char* axes[6] = {"X", "Y", "Z", "A", "B", "C"};
    for (int i = 0; i < 6; ++i)
    {
        m_Targets[i] = Edit(this, 557 + i);
        m_Targets[i]->setReadOnly(true);
        // The X label is kept in a member because its wording can change after construction;
        // ShowValues sets it from XName.
        if (i == 0)
            form->addRow(m_XName = new QLabel(axes[i], this), m_Targets[i]);
        else
            form->addRow(axes[i], m_Targets[i]);
    }
    m_SafeZ = Edit(this, 402);
    form->addRow("Using a SafeZ of", m_SafeZ);
    box->addLayout(form);
    m_Spindle = new QCheckBox("Start Spindle ", this);
    m_Spindle->setObjectName("529");
    box->addWidget(m_Spindle);
    auto* row = new QHBoxLayout;
    // OK moves the machine: only a deliberate click gives it. Enter (either key), like Esc,
    // cancels, and Space presses Cancel, which has the focus.
    QPushButton* ok = Button(this, 1, "确定");
    m_Cancel = Button(this, 2, "取消");
    m_Cancel->setDefault(true);
    row->addWidget(ok);
    row->addWidget(m_Cancel);
    box->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &PrepMoveDialog::accept);
    connect(m_Cancel, &QPushButton::clicked, this, &PrepMoveDialog::reject);
}

// Separate from exec, so the controls can be filled without entering the modal loop. The
// constructor leaves the edits empty, so this must run before accept, which parses the safe Z.
void PrepMoveDialog::ShowValues()
{
    m_XName->setText(XName);
    for (int i = 0; i < 6; ++i)
        m_Targets[i]->setText(NumberText(Target[i]));
    m_SafeZ->setText(NumberText(SafeZ));
    m_Spindle->setChecked(StartSpindle != 0);
    m_Cancel->setFocus();
}

int PrepMoveDialog::exec()
{
    ShowValues();
    return QDialog::exec();
}

// The safe Z is checked first: a refusal returns before StartSpindle changes, so both values are
// taken or neither is. Target is not read back, its edits being read-only.
void PrepMoveDialog::accept()
{
    double* values[1] = {&SafeZ};
    if (!ReadAll(&m_SafeZ, values, 1)) return;
    StartSpindle = m_Spindle->isChecked() ? 1 : 0;
    QDialog::accept();
}

// ---- ResetWarning --------------------------------------------------------------------

ResetWarning::ResetWarning(MotionEngine& engine, QWidget* parent) : QDialog(parent), m_Engine(engine)
{
    setObjectName("171");
    setWindowTitle(QString::fromUtf8("错误复位"));
    auto* box = new QVBoxLayout(this);
    const char* lines[] = {
        "复位失败: 急停或限位输入仍然有效.",
        "Reset failed: an emergency stop or limit input is still active.",
        "Check the Status line for the true error cause, limits or Estop..",
        "如果开关的 \"Low Active\" 设置相反, 输入会一直有效.",
        "A switch whose \"Low Active\" setting is the wrong way round stays active for ever.",
        "Reverse it in Ports & Pins, Input Signals, or let the button below do it",
        "for every enabled input that is active now.",
    };
    for (const char* line : lines)
        box->addWidget(new QLabel(QString::fromUtf8(line), this));
    m_DontShow = new QCheckBox("Dont Show me this again.", this);
    m_DontShow->setObjectName("1207");
    box->addWidget(m_DontShow);
    QPushButton* fix = Button(this, 1268, "Fix this for me, toggle any active switch settings.");
    box->addWidget(fix);
    QPushButton* ok = Button(this, 1, "确定");
    ok->setDefault(true);
    box->addWidget(ok);
    // The fix takes effect at the click and does not close the window, so leaving with Esc
    // afterwards does not undo it.
    connect(
        fix, &QPushButton::clicked, this,
        [this]
        {
            FlipActiveInputs();
            platform::MessageBox(
                " You should now be able to reset. Test all your Estop buttons to make sure they still work.",
                "Corvane", platform::MB_OK);
        });
    connect(ok, &QPushButton::clicked, this, &ResetWarning::accept);
}

// Changes an input only when it is both enabled and reading active; others keep their setting.
// ActiveLow goes from 0 to 1, and from any other value to 0.
int ResetWarning::FlipActiveInputs()
{
    int flipped = 0;
    DriverBlock& b = m_Engine.Block;
    for (int i = 0; i < int(std::size(b.Inputs)); ++i)
    {
        DriverInput& in = b.Inputs[i];
        if (!in.Active.Load() || !in.State.Load()) continue;
        in.ActiveLow = in.ActiveLow ? 0 : 1;
        // Writes the new value to the profile as well as to memory, under a key made from the
        // input's index: index 3 gives Input3Neg.
        m_Engine.Profile.WriteInt("Preferences", "Input" + std::to_string(i) + "Neg", in.ActiveLow);
        ++flipped;
    }
    return flipped;
}

// DontShow is taken only here; Esc goes to reject and leaves it as it was.
void ResetWarning::accept()
{
    DontShow = m_DontShow->isChecked() ? 1 : 0;
    QDialog::accept();
}

// ---- FontSelect ----------------------------------------------------------------------

namespace
{
// Ties a picker's number to its caption and to the engine string it edits. The pointer to member
// lets the constructor read and Store write the same field through one table.
struct FontRow
{
    int Picker;
    const char* Caption;
    std::string MotionEngine::*Face;
};
// The row index is also the index into m_Pickers. Each label takes the number after its picker,
// 1204 for 1203, so a new row must leave that number free, and the loops' 4 and the size of
// m_Pickers must grow with it.
const FontRow FontRows[4] = {
    {1203, "DRO's", &MotionEngine::DroFont},
    {1205, "Labels", &MotionEngine::LabelFont},
    {1207, "Code", &MotionEngine::CodeFont},
    {1209, "Buttons", &MotionEngine::ButtonFont},
};
} // namespace

FontSelect::FontSelect(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), m_Engine(engine)
{
    setObjectName("170");
    setWindowTitle(QString::fromUtf8("选择字体"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 4; ++i)
    {
        m_Pickers[i] = new corvane::COXFontPickerButton(this);
        m_Pickers[i]->setObjectName(QString::number(FontRows[i].Picker));
        m_Pickers[i]->setText(FontRows[i].Caption);
        auto* label = new corvane::COXStatic(this);
        label->setObjectName(QString::number(FontRows[i].Picker + 1));
        grid->addWidget(m_Pickers[i], i, 0);
        grid->addWidget(label, i, 1);
    }
    QPushButton* ok = Button(this, 1, "确定");
    ok->setDefault(true);
    grid->addWidget(ok, 4, 1);
    connect(ok, &QPushButton::clicked, this, &FontSelect::accept);

    for (int i = 0; i < 4; ++i)
    {
        m_Pickers[i]->SetBuddy(FontRows[i].Picker + 1);
        QFont font(QString::fromStdString(engine.*FontRows[i].Face));
        // The 18 points affect only what this window shows; Store copies just the face name.
        font.setPointSize(18);
        m_Pickers[i]->SetBuddyFont(font);
    }
    // The faces chosen, which the pickers hold beside their labels.
    Stored().Also(
        [this]
        {
            QString faces;
            for (int i = 0; i < 4; ++i)
                if (const std::optional<platform::LOGFONT> font = m_Pickers[i]->GetBuddyFont())
                    faces += QString::fromStdString(font->FaceName()) + ";";
            return faces;
        });
    // Taken last, once the pickers hold the engine's faces, so that the starting state includes
    // them.
    Stored().Take();
}

// A picker with no font, or with an empty face name, leaves the engine's face as it was, and the
// method still returns true. The dot binds tighter than .*, so FontRows[i].Face is looked up first
// and then applied to m_Engine.
bool FontSelect::Store()
{
    for (int i = 0; i < 4; ++i)
        if (const std::optional<platform::LOGFONT> font = m_Pickers[i]->GetBuddyFont())
            if (!font->FaceName().empty()) m_Engine.*FontRows[i].Face = font->FaceName();
    return true;
}

// ---- DoHelp --------------------------------------------------------------------------

DoHelp::DoHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName("331");
    setWindowTitle("Help Not Yet Available");
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel("Help functions are not yet available in this program.", this));
    box->addWidget(new QLabel("Please see the documentation that came with Corvane.", this));
    QPushButton* ok = Button(this, 1, "确定");
    // Enter closes the notice like a click on OK; there is no result to read afterwards.
    ok->setDefault(true);
    box->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &DoHelp::accept);
}

} // namespace prompts
