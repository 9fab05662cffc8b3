/*
 * Fills a grid with one row per add-on while the dialog is being constructed, and writes what it
 * finds back into the caller's entries. For each folder it picks one screen-set file, passes it to
 * the reader callback and scans the returned texts for author and description. Running an add-on
 * copies the focused row's paths into the shared choice record and then calls the load callback.
 * Entries, choice and driver block are held by reference, so they must outlive the dialog.
 */
#include "scripting/ui/AddonDlg.h"
#include "scripting/ui/detail/ChooserGrid.h"

#include "platform/core/DriverBlock.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <dirent.h>

using namespace corvane;

namespace
{

// The first "*.set" file of a folder, by name; "" when there is none.
std::string FirstScreenSet(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* e = ::readdir(dir))
        {
            const std::string name = e->d_name;
            // The name must be longer than the suffix, so "a.set" is taken but a file called just
            // ".set" is not. The comparison is case-sensitive.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".set") == 0) names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the pick the same on every opening.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

// Up to 30 characters from `from` on, never past the end of the text.
QString Piece(const std::string& text, size_t from)
{
    // substr throws when the start lies beyond the end, which happens when a text stops right
    // after the keyword.
    if (from >= text.size()) return QString();
    return QString::fromStdString(text.substr(from, 30));
}

} // namespace

AddonDlg::AddonDlg(std::vector<AddonEntry>& entries, AddonChoice& choice, DriverBlock& block,
                   ScreenCodeReader reader, std::function<void()> loadScreen, QWidget* parent)
    : QDialog(parent), m_Entries(entries), m_Choice(choice), m_Block(block), m_Reader(std::move(reader)),
      m_LoadScreen(std::move(loadScreen))
{
    setObjectName("264");
    setWindowTitle("Cam Function Addons");
    m_Grid = new CGridCtrl(0, 0, 0, 0, this);
    m_Grid->setObjectName(QString::number(GridId));
    m_Grid->SetOwner(this);
    const int count = int(entries.size());
    m_Grid->SetColumnCount(3);
    m_Grid->SetRowCount(count + 1);
    m_Grid->SetFixedRowCount(1);
    m_Grid->SetFixedColumnCount(1);
    m_Grid->SetItemText(0, 0, "Function Name");
    m_Grid->SetItemText(0, 1, "Description");
    m_Grid->SetItemText(0, 2, "Author");

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* run = buttons->addButton("Run", QDialogButtonBox::AcceptRole);
    run->setObjectName("1");
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    connect(run, &QPushButton::clicked, this, &AddonDlg::RunChosen);
    connect(cancel, &QPushButton::clicked, this, &AddonDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Grid);
    layout->addWidget(buttons);
    resize(760, 360);

    m_Grid->SetColumnWidth(0, 150);
    // The description column gets what the two 150-wide columns leave, with a floor of 150: a
    // viewport of 740 gives 440, one of 400 gives 150 instead of 100.
    m_Grid->SetColumnWidth(1, std::max(m_Grid->viewport()->width() - 300, 150));
    m_Grid->SetColumnWidth(2, 150);
    for (int i = 0; i < count; ++i)
    {
        // Row 0 is the heading, so entry i sits on row i + 1; RunChosen reverses this shift.
        const int row = i + 1;
        AddonEntry& e = entries[size_t(i)];
        m_Grid->SetItemText(row, 0, QString::fromStdString(e.FolderName));
        m_Grid->SetItemState(row, 0, CellStateReadOnly);
        // Each row starts as a failure and the entry's file fields are reset, so a result from an
        // earlier opening cannot survive when the folder no longer holds a set file.
        m_Grid->SetItemText(row, 1, "error ->.set file missing");
        m_Grid->SetItemText(row, 2, "UnKnown");
        e.ScreenFile = "Missing Set File";
        e.ScreenFound = 0;
        const std::string set = FirstScreenSet(e.FolderPath);
        if (set.empty()) continue;
        e.ScreenFile = set;
        e.ScreenFound = 1;
        ReadTexts(row, e);
    }
    SetChooserOptions(*m_Grid);
}

void AddonDlg::ReadTexts(int row, AddonEntry& e)
{
    m_Grid->SetItemText(row, 1, "No Description");
    m_Grid->SetItemText(row, 2, "UnKnown");
    std::vector<std::string> texts;
    // An empty reader counts as a failed read; calling it would throw.
    if (!m_Reader || !m_Reader(e.FolderPath + "/" + e.ScreenFile, texts))
    {
        m_Grid->SetItemText(row, 1, "error ->.set file damaged");
        m_Grid->SetItemText(row, 2, "Damaged");
        // ScreenFile keeps the real file name here; only the cleared flag tells that the file was
        // unusable.
        e.ScreenFound = 0;
        return;
    }
    int taken = 0;
    for (const std::string& code : texts)
    {
        if (const size_t at = code.find("Author"); at != std::string::npos)
        {
            e.Author = code;
            // Skips the six letters of the keyword and one separator: in "Author=Shop" the match
            // is at 0 and the piece starts at 7, giving "Shop".
            m_Grid->SetItemText(row, 2, Piece(code, at + 7));
            ++taken;
        }
        // Tested independently of the author, since one text may hold both keywords and then fills
        // both columns.
        if (const size_t at = code.find("Desc"); at != std::string::npos)
        {
            m_Grid->SetItemText(row, 1, Piece(code, at + 5));
            ++taken;
        }
        if (taken >= 2) break;
    }
}

void AddonDlg::RunChosen()
{
    // The button and the grid's double click both end here; the flag keeps a second trigger from
    // loading the screen again.
    if (m_AlreadyRun || m_Entries.empty()) return;
    const CellId focus = m_Grid->GetFocusCell();
    // A focus on the heading or on no row falls back to the first add-on, and the next line caps
    // the other end: with 3 entries, rows -1 and 0 give 1, and row 3 stays 3.
    int index = focus.row >= 1 ? focus.row : 1;
    index = std::min(index, int(m_Entries.size()));
    const AddonEntry& e = m_Entries[size_t(index - 1)];
    m_Choice.Index = index;
    m_Choice.Chosen = 1;
    m_Choice.ScreenPath = e.FolderPath + "/" + e.ScreenFile;
    m_Choice.InitMacroPath = e.FolderPath + "/Init.m1s";
    m_Block.DialogOpen = 1;
    // The callback takes no arguments, so the choice and the flag are filled in before it runs.
    if (m_LoadScreen) m_LoadScreen();
    m_AlreadyRun = true;
    accept();
}

void AddonDlg::reject()
{
    // Escape and the window's close button also arrive here through QDialog, so they clear the
    // choice just as Cancel does.
    m_Choice.Chosen = 0;
    QDialog::reject();
}

LRESULT AddonDlg::OnGridNotify(int, NMHDR* header)
{
    if (header && header->code == GridDoubleClick) RunChosen();
    return 0;
}
