/*
 * Lets the user list, load, edit, save and test-run the macros of the current profile. The list
 * holds bare titles taken from the profile's macro folder, and loading turns a title back into a
 * file path and normalises the text for the editor. Saving and test-running both take the text
 * straight from the editor, so a run needs no save first. The engine is held by reference and
 * shares its driver block with the dialog, whose dialog-open and run-state fields are changed
 * along the way.
 */
#include "scripting/ui/MacroDialog.h"

#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Programs.h"
#include "scripting/ui/SyntaxEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace
{
QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // them while the user works in another control.
    b->setAutoDefault(false);
    return b;
}
} // namespace

MacroDialog::MacroDialog(MotionEngine& engine, QWidget* parent) : QDialog(parent), m_Engine(engine)
{
    setObjectName("133");
    setWindowTitle(QString::fromUtf8("宏编辑"));
    m_List = new QListWidget(this);
    m_List->setObjectName("479");
    m_Name = new QLabel("No Macro Loaded", this);
    m_Name->setObjectName("231");
    m_Edit = new SyntaxEdit(this);

    QPushButton* list = Button(this, "可用宏", 484);
    QPushButton* load = Button(this, "载入", 1242);
    QPushButton* save = Button(this, "保存", 481);
    QPushButton* run = Button(this, "调试运行", 477);
    QPushButton* help = Button(this, "帮助", 506);
    QPushButton* ok = Button(this, "确定", 555);
    connect(list, &QPushButton::clicked, this, &MacroDialog::ListMacros);
    connect(load, &QPushButton::clicked, this, &MacroDialog::LoadMacro);
    connect(save, &QPushButton::clicked, this, &MacroDialog::SaveMacro);
    connect(run, &QPushButton::clicked, this, &MacroDialog::DebugRun);
    connect(help, &QPushButton::clicked, this, &MacroDialog::Help);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* left = new QVBoxLayout;
    left->addWidget(m_List);
    for (QPushButton* b : {list, load, save, run, help, ok})
        left->addWidget(b);
    auto* right = new QVBoxLayout;
    right->addWidget(m_Name);
    right->addWidget(m_Edit);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left);
    // The stretch factor gives spare width to the editor side, while the list keeps its preferred
    // width.
    all->addLayout(right, 1);
    resize(760, 520);

    // On cancel the path is left untouched and false is returned; SaveMacro relies on that result
    // to write nothing.
    SavePrompt = [this](std::string& path)
    {
        const QString chosen = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(path),
                                                            "(*.m1s) (*.m1s)");
        if (chosen.isEmpty()) return false;
        path = chosen.toStdString();
        return true;
    };
    // Raised on construction and lowered in the destructor, so the flag follows the object's
    // lifetime and not its visibility.
    m_Engine.Block.DialogOpen = 1;
}

MacroDialog::~MacroDialog()
{
    m_Engine.Block.DialogOpen = 0;
}

QString MacroDialog::LoadedName() const
{
    return m_Name->text();
}

std::string MacroDialog::MacroFolder() const
{
    // Built anew on each call, so a change of program folder or profile name takes effect at the
    // next list, load or save.
    return ProgramFolder + "/Macros/" + ProfileName + "/";
}

void MacroDialog::ListMacros()
{
    m_Engine.Block.DialogOpen = 1;
    m_List->clear();
    std::vector<std::string> titles;
    const std::string folder = MacroFolder();
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* e = ::readdir(dir))
        {
            const std::string name = e->d_name;
            // The suffix is stripped for display and put back by LoadMacro: "probe.m1s" is listed
            // as "probe". A file named only ".m1s" is left out, as its title would be empty.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".m1s") == 0)
                titles.push_back(name.substr(0, name.size() - 4));
        }
        ::closedir(dir);
    }
    // Directory order is arbitrary; this sort compares bytes, so capitals come before small
    // letters.
    std::sort(titles.begin(), titles.end());
    for (const std::string& t : titles)
        m_List->addItem(QString::fromStdString(t));
}

void MacroDialog::LoadMacro()
{
    QListWidgetItem* item = m_List->currentItem();
    // An item can stay current after it has been deselected, so both states are checked.
    if (!item || !item->isSelected() || item->text().isEmpty()) return;
    m_Name->setText(item->text());
    std::ifstream in(MacroFolder() + item->text().toStdString() + ".m1s", std::ios::binary);
    if (!in)
    {
        platform::MessageBox("File Open Error", "", platform::MB_OK);
        return;
    }
    // Stray carriage returns and line feeds inside a line become blanks; every line
    // ends in CR LF, a last line without its line feed too.
    std::string text;
    for (std::string line; std::getline(in, line);)
    {
        // Must come before the replacement below, or the line's own carriage return would turn
        // into a trailing blank. For "G0\rX1\r\n", getline yields "G0\rX1\r", this leaves
        // "G0\rX1", and the loop appends "G0 X1\r\n".
        if (!line.empty() && line.back() == '\r') line.pop_back(); // the line's own end
        std::replace(line.begin(), line.end(), '\r', ' ');
        // Zero bytes become blanks as well, so the editor receives no embedded terminators.
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += line;
        text += "\r\n";
    }
    m_Edit->SetText(QString::fromUtf8(text.data(), int(text.size())));
}

void MacroDialog::SaveMacro()
{
    const QByteArray text = m_Edit->Text().toUtf8();
    std::string path = MacroFolder() + "*.m1s";
    m_Engine.Block.DialogOpen = 1;
    // An unset prompt counts as a cancel.
    const bool chosen = SavePrompt && SavePrompt(path);
    m_Engine.Block.DialogOpen = 0;
    if (!chosen) return;
    // Written beside and renamed over once on the disk: a failed write never leaves half a
    // macro.
    std::string error;
    if (!platform::WriteFileWhole(path, std::string_view(text.data(), size_t(text.size())), &error))
    {
        const std::string said = "The macro could not be saved to " + path + ": " + error;
        m_Engine.SetStatusAndLog(said);
    }
}

void MacroDialog::DebugRun()
{
    DriverBlock& b = m_Engine.Block;
    b.DialogOpen = 0;
    // The script's end restores the run state found here, never an older one.
    m_Engine.Run.SavedRunState = b.RunState;
    // Set only after the previous state has been stored; in the opposite order the stored state
    // would itself be 5.
    b.RunState = 5;
    m_Engine.RunScriptText(m_Edit->Text().toStdString());
    // The flag was lowered for the run and goes up again as soon as RunScriptText returns.
    b.DialogOpen = 1;
}

void MacroDialog::Help()
{
    const std::string editor = m_Engine.Profile.GetString("Preferences", "Editor", "");
    if (editor == "None")
    {
        m_Engine.SetStatus("Set your editor in Ancillary Logic first");
        m_Engine.Block.DialogOpen = 0;
        m_Engine.Block.WatchDog = m_Engine.WatchDog;
        return;
    }
    const std::string help = ProgramFolder + "/Help/" + ProfileName + "/Macro.hlp";
    struct stat st;
    // Checked first so that a missing help file gets its own message instead of an editor opened
    // on nothing.
    if (::stat(help.c_str(), &st) != 0)
    {
        m_Engine.SetStatus("The macro help " + help + " is missing");
        return;
    }
    std::vector<std::string> command = platform::EditorCommand(editor);
    // The help file goes in as a separate last element, after whatever the editor setting expands
    // to.
    command.push_back(help);
    std::string error;
    if (!platform::StartProgram(command, ProgramFolder, &error))
        m_Engine.SetStatus("The editor \"" + command.front() + "\" could not be started: " + error);
}
