/*
 * Keeps a list of named torch voltages in a text file and lets the operator load one into the
 * engine. Load() reads the file into a two-column grid and Save() writes the grid back; neither
 * touches the engine. Choose(), reached by the button or a double click, parses the voltage of one
 * row, stores it in TorchVolts and closes the window.
 */
#include "dialogs/TorchVoltage.h"

#include "dialogs/ConfigSheet.h"
#include "dialogs/TableCells.h"

#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

using namespace corvane;

namespace config
{

std::string TorchVoltage::FilePath()
{
    return platform::JoinPath(ProgramFolder, "TorchVolts.txt");
}

TorchVoltage::TorchVoltage(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("火焰切割电压");
    resize(420, 420);
    auto* layout = new QVBoxLayout(this);
    grid_ = AttachTableGrid(this, layout, "1194", this);
    auto* buttons = new QHBoxLayout;
    QPushButton* choose = AddButton(this, buttons, "选择 ", "393");
    buttons->addStretch(1);
    QPushButton* save = AddButton(this, buttons, "保存", "1235");
    layout->addLayout(buttons);
    connect(choose, &QPushButton::clicked, this, [this] { Choose(grid_->GetFocusCell().row); });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });

    grid_->SetColumnCount(2);
    grid_->SetRowCount(MaxEntries + 56); // room while loading; trimmed to the entries
    grid_->SetFixedRowCount(1);
    grid_->SetColumnWidth(0, std::max(100, grid_->viewport()->width() - 120));
    grid_->SetColumnWidth(1, 120);
    grid_->SetItemText(0, 0, "Description");
    grid_->SetItemText(0, 1, "Volts");
    grid_->SetListMode(true);
    grid_->EnableSelection(true);
    grid_->SetHeaderSort(false);
    Load();
}

void TorchVoltage::Load()
{
    std::string text;
    int row = 1;
    if (platform::ReadFileWhole(FilePath(), text))
    {
        // Lines without their ends; one trailing blank, which saving adds, is dropped.
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A last line without a line end is still taken; the start then moves to the end of
            // the text and stops the loop.
            start = end == std::string::npos ? text.size() : end + 1;
            // The carriage return goes first, because the blank that Save() adds stands before it.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        for (size_t i = 0; i < lines.size() && row <= MaxEntries; i += 2, ++row)
        {
            grid_->SetItemText(row, 0, QString::fromStdString(lines[i]));
            if (i + 1 < lines.size()) grid_->SetItemText(row, 1, QString::fromStdString(lines[i + 1]));
        }
    }
    // row is now one past the last entry, which equals the entries plus the heading.
    grid_->SetRowCount(row);
    grid_->Refresh();
}

LRESULT TorchVoltage::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    if (n->hdr.code != GridDoubleClick) return 0;
    Choose(n->row);
    return 1;
}

bool TorchVoltage::Choose(int row)
{
    // A row outside the entries, such as the heading, skips the parsing: the window closes and the
    // voltage stays as it was.
    if (row >= 1 && row < grid_->GetRowCount())
    {
        // Whole volts, a unit "V" may follow ("95 V"). Anything else, 0 included, is
        // refused aloud and the window stays open for another choice.
        const EngineSetting volts = FieldLimits(SettingType::Int, 1, std::numeric_limits<int32_t>::max());
        const QString typed = grid_->GetItemText(row, 1);
        QString number = typed.trimmed();
        if (number.endsWith('V', Qt::CaseInsensitive)) number.chop(1);
        const std::optional<double> v = NumberFromText(number);
        if (!v || !volts.Accepts(*v))
        {
            RefuseTyped((grid_->GetItemText(row, 0).trimmed() + " Volts").trimmed(), typed,
                        TakenValues(volts), QString::number(engine_.TorchVolts), windowTitle());
            return false;
        }
        // The cast cannot overflow, as the accepted range ends at the largest int32_t.
        engine_.TorchVolts = static_cast<int32_t>(*v);
    }
    grid_->DeleteAllItems();
    // Under WA_DeleteOnClose Qt defers the deletion to the event loop, so returning from this
    // method is still valid.
    close();
    return true;
}

bool TorchVoltage::Save()
{
    // Commits a cell still being edited, so that its text is saved too.
    grid_->EndEditing();
    std::string text;
    for (int r = 1; r < grid_->GetRowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            text += grid_->GetItemText(r, c).toStdString() + " \r\n";
    std::string error;
    if (platform::WriteFileWhole(FilePath(), text, &error)) return true;
    platform::AppendErrorLog("Torch voltages not saved, the old file is kept: " + error);
    platform::MessageBox("The torch voltages could not be saved: " + error, "火焰切割电压",
                         platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

// The window deletes itself when closed, so the caller must not delete it or use the pointer after
// that.
TorchVoltage* ShowTorchVoltageWindow(MotionEngine& engine)
{
    auto* window = new TorchVoltage(engine);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

} // namespace config
