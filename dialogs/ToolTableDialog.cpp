/*
 * Shows the engine's tool records in an editable grid and writes them back. Fill() copies records
 * into cells, with cells_ tracking the typed ones and types_ holding the tool type each picture
 * shows; OnGridNotify() checks typed numbers and handles clicks on pictures and posts. Nothing
 * reaches a record until Apply(), which copies the grid back, refreshes the offsets in force and
 * saves the file. Unstored() compares grid and records so that closing knows whether there is
 * anything to store. Grid row r holds tool r - 1 throughout, and lathe_ selects the column layout.
 */
#include "dialogs/ToolTableDialog.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "platform/core/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace corvane;

namespace config
{

namespace
{
constexpr int PictureSize = 32;
// Must match the cases of DrawTool(), types 0 to 8; it also sets the width of the picture strip
// and the point where clicking a picture wraps round.
constexpr int TypeCount = 9;

// The nine tool types as the operator sees them: flat end mill, ball end mill, bull
// nose, drill, centre drill, chamfer mill, face mill, turning tool and boring bar.
void DrawTool(QPainter& p, int type)
{
    const QColor steel(90, 90, 110), shank(150, 150, 160);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(shank);
    // The lathe tools 7 and 8 lie on their side and return early, before the upright shank that
    // the milling and drilling tools share is drawn.
    switch (type)
    {
    case 7: // turning insert on a holder
        p.drawRect(4, 14, 22, 8);
        p.setBrush(steel);
        p.drawPolygon(QPolygon({QPoint(26, 12), QPoint(31, 18), QPoint(26, 24)}));
        return;
    case 8: // boring bar
        p.drawRect(2, 13, 24, 6);
        p.setBrush(steel);
        p.drawPolygon(QPolygon({QPoint(26, 11), QPoint(31, 11), QPoint(29, 19), QPoint(26, 19)}));
        return;
    default:
        break;
    }
    p.drawRect(12, 1, 8, 12); // shank
    p.setBrush(steel);
    switch (type)
    {
    case 0: // flat end mill
        p.drawRect(10, 13, 12, 17);
        break;
    case 1: // ball end mill
    {
        QPainterPath path;
        path.moveTo(10, 13);
        path.lineTo(22, 13);
        path.lineTo(22, 24);
        // The box is 12 wide with its centre at (16, 24). Starting at the right side, a sweep of
        // -180 degrees runs clockwise through the bottom at y = 30 and ends at (10, 24), which
        // makes the ball tip.
        path.arcTo(10, 18, 12, 12, 0, -180);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case 2: // bull nose
    {
        QPainterPath path;
        path.addRoundedRect(10, 13, 12, 17, 4, 4);
        p.drawPath(path);
        break;
    }
    case 3: // drill
        p.drawPolygon(
            QPolygon({QPoint(12, 13), QPoint(20, 13), QPoint(20, 25), QPoint(16, 31), QPoint(12, 25)}));
        break;
    case 4: // centre drill
        p.drawRect(11, 13, 10, 9);
        p.drawPolygon(QPolygon({QPoint(14, 22), QPoint(18, 22), QPoint(16, 30)}));
        break;
    case 5: // chamfer mill
        p.drawPolygon(QPolygon({QPoint(8, 13), QPoint(24, 13), QPoint(16, 30)}));
        break;
    case 6: // face mill
        p.drawRect(4, 13, 24, 10);
        break;
    default:
        break;
    }
}

QString Value(double v)
{
    return QString::asprintf("%.4f", v);
}

QString PostText(uint8_t post)
{
    return post == 1 ? "Front" : "Rear";
}
} // namespace

// Builds the list on the first call and returns the same one afterwards. The nine pictures are
// painted side by side in a 288 x 32 strip, so a tool type is also its image index.
platform::ui::ImageList& ToolPictures()
{
    static platform::ui::ImageList pictures = []
    {
        QImage strip(PictureSize * TypeCount, PictureSize, QImage::Format_RGB32);
        strip.fill(Qt::white);
        QPainter p(&strip);
        // Smoothed edges would blend into near-white pixels, which do not match the exact white
        // used as the transparent colour.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int t = 0; t < TypeCount; ++t)
        {
            // Restoring undoes the shift; without it the offsets would add up and later pictures
            // would miss their place.
            p.save();
            p.translate(t * PictureSize, 0);
            DrawTool(p, t);
            p.restore();
        }
        // Painting ends before the strip is handed to the image list.
        p.end();
        platform::ui::ImageList list(PictureSize, PictureSize);
        list.Add(strip, platform::ui::RGB(255, 255, 255));
        return list;
    }();
    return pictures;
}

ToolTableDialog::ToolTableDialog(MotionEngine& engine, QWidget* parent)
    : QDialog(parent), engine_(engine), lathe_(engine.MillMachine == 0)
{
    setWindowTitle("工具表");
    resize(lathe_ ? 980 : 720, 520);
    auto* layout = new QVBoxLayout(this);
    grid_ = AttachTableGrid(this, layout, "383", this);
    layout->addWidget(new QLabel("不论是G20 或 G1模式,所有工具都是默认设置计量单位.", this));
    auto* buttons = new QHBoxLayout;
    connect(AddButton(this, buttons, "运用", "392"), &QPushButton::clicked, this, [this] { Apply(); });
    buttons->addStretch(1);
    QPushButton* close = AddButton(this, buttons, "确定", "555");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &ToolTableDialog::accept);
    layout->addLayout(buttons);

    const int columns = lathe_ ? 10 : 6;
    grid_->SetColumnCount(columns);
    grid_->SetRowCount(Rows);
    grid_->SetFixedColumnCount(1);
    grid_->SetFixedRowCount(2);
    grid_->SetImageList(&ToolPictures());
    grid_->SetColumnWidth(0, 70);
    grid_->SetColumnWidth(1, 120);
    // 190 is the 70 and 120 pixels of the first two columns; the others share the rest, at least
    // 70 each. A mill grid 700 wide gives (700 - 190) / 4 = 127.
    const int each = std::max(70, (grid_->viewport()->width() - 190) / (columns - 2));
    for (int c = 2; c < columns; ++c)
        grid_->SetColumnWidth(c, each);

    static const char* const MillTitles[] = {"Tool",       "Description", "Diameter(D)",
                                             "Height (H)", "Diam. Wear",  "HeightWear"};
    static const char* const LatheTitles[] = {"Tool",        "Description", "Tip Direction", "Tip Radius",
                                              "X Offset",    "Z Offset",    "X Wear",        "Z Wear",
                                              "Turret Ang.", "Post"};
    for (int c = 0; c < columns; ++c)
        grid_->SetItemText(0, c, lathe_ ? LatheTitles[c] : MillTitles[c]);
    // The reference tool: shown, never stored.
    grid_->SetItemText(1, 0, "0");
    grid_->SetItemText(1, 1, "Ref. Tool");
    for (int c = 2; c < columns; ++c)
        grid_->SetItemText(1, c, "0.0000");

    SetTableBehaviour(*grid_);
    Fill();
}

void ToolTableDialog::Fill()
{
    // Row 2 is tool 1 and the last row, 254, is tool 253. A tool without a record leaves its row
    // blank, and Unstored() and Apply() skip it in the same way.
    for (int r = 2; r < Rows; ++r)
    {
        const ToolRecord* t = engine_.Tools.Find(r - 1);
        if (!t) continue;
        grid_->SetRowHeight(r, 34);
        grid_->SetItemText(r, 0, QString::asprintf("%d", r - 1));
        grid_->SetItemState(r, 0, grid_->GetItemState(r, 0) | CellStateReadOnly);
        types_[r] = t->Type;
        grid_->SetItemImage(r, 0, t->Type);
        cells_.Fill(*grid_, r, 1, QString::fromStdString(t->Description));
        if (lathe_)
        {
            // The order must follow LatheTitles and the pointer list in Apply(), since value i
            // belongs to column 2 + i. On a lathe Height appears as the Z offset, and the diameter
            // and height wear as X and Z wear.
            const double values[7] = {t->TipDirection, t->TipRadius,  t->XOffset,    t->Height,
                                      t->DiameterWear, t->HeightWear, t->TurretAngle};
            for (int i = 0; i < 7; ++i)
                cells_.Fill(*grid_, r, 2 + i, Value(values[i]));
            grid_->SetItemText(r, 9, PostText(t->Post));
            // Read-only for typing; the text changes through the click handling in OnGridNotify().
            grid_->SetItemState(r, 9, grid_->GetItemState(r, 9) | CellStateReadOnly);
        }
        else
        {
            const double values[4] = {t->Diameter, t->Height, t->DiameterWear, t->HeightWear};
            for (int i = 0; i < 4; ++i)
                cells_.Fill(*grid_, r, 2 + i, Value(values[i]));
        }
    }
    grid_->Refresh();
}

// Returns -1 to refuse a finished edit and 0 otherwise. Number cells are columns 2 to 8 on a lathe
// and 2 to 5 on a mill, so descriptions and the post column are not checked as numbers.
LRESULT ToolTableDialog::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    // A value typed that is not a number the table holds is refused at once.
    const bool numberCell = n->row > 1 && n->row < Rows && n->col >= 2 && n->col < (lathe_ ? 9 : 6);
    if (numberCell && n->hdr.code == GridBeginEdit) cells_.BeginEdit(*grid_, n->row, n->col);
    if (numberCell && n->hdr.code == GridEndEdit)
    {
        // Names the cell for the operator: row 6, column 2 of a mill table becomes "Tool 5
        // Diameter(D)".
        const QString field = "Tool " + grid_->GetItemText(n->row, 0) + " " + grid_->GetItemText(0, n->col);
        return cells_.EndEdit(*grid_, n->row, n->col, field, windowTitle()) ? 0 : -1;
    }
    if (n->hdr.code != GridSelectionChanging || n->row <= 1 || n->row >= Rows) return 0;
    if (n->col == 0)
    {
        // Steps 3 to 4 and wraps 8 to 0; the >= also brings a stored type above 8 back to 0. Only
        // types_ changes here, the record waits for Apply().
        types_[n->row] = int16_t(types_[n->row] >= TypeCount - 1 ? 0 : types_[n->row] + 1);
        grid_->SetItemImage(n->row, 0, types_[n->row]);
        grid_->Refresh();
    }
    else if (n->col == 9 && lathe_)
    {
        const bool front = grid_->GetItemText(n->row, 9) != "Front";
        grid_->SetItemText(n->row, 9, PostText(front ? 1 : 0));
        grid_->Refresh();
    }
    return 0;
}

bool ToolTableDialog::Unstored()
{
    // Closes an open cell editor first, so that text still being typed is counted.
    grid_->EndEditing();
    for (int r = 2; r < Rows; ++r)
    {
        const ToolRecord* t = engine_.Tools.Find(r - 1);
        if (!t) continue;
        if (types_[r] != t->Type) return true;
        // Compared as sides, not numbers: PostText() shows any post other than 1 as "Rear", so
        // such a value is not mistaken for an edit.
        if (lathe_ && (grid_->GetItemText(r, 9) == "Front") != (t->Post == 1)) return true;
        for (int c = 1; c < (lathe_ ? 9 : 6); ++c)
            if (cells_.Edited(*grid_, r, c)) return true;
    }
    return false;
}

void ToolTableDialog::accept()
{
    // Without edits the dialog closes and the file is not written; with edits a false from Apply()
    // keeps it open.
    if (!Unstored() || Apply()) QDialog::accept();
}

void ToolTableDialog::reject()
{
    if (MayCloseWithEdits(windowTitle(), Unstored(), [this] { return Apply(); })) QDialog::reject();
}

bool ToolTableDialog::Apply()
{
    grid_->EndEditing();
    for (int r = 2; r < Rows; ++r)
    {
        ToolRecord* t = engine_.Tools.Find(r - 1);
        if (!t) continue;
        if (cells_.Edited(*grid_, r, 1)) t->Description = grid_->GetItemText(r, 1).toStdString();
        cells_.Settle(*grid_, r, 1);
        t->Type = types_[r];
        // Both layouts gather pointers into the record here, so one loop below can store either.
        // Entry i belongs to column 2 + i, as in Fill().
        double* fields[7] = {};
        int count = 0;
        if (lathe_)
        {
            double* lathe[7] = {&t->TipDirection, &t->TipRadius,  &t->XOffset,    &t->Height,
                                &t->DiameterWear, &t->HeightWear, &t->TurretAngle};
            std::copy(lathe, lathe + 7, fields);
            count = 7;
            t->Post = grid_->GetItemText(r, 9) == "Front" ? 1 : 0;
        }
        else
        {
            // The lathe-only fields (tip, X offset, turret angle, post) are left untouched in the
            // mill layout, as Diameter is in the lathe layout.
            double* mill[4] = {&t->Diameter, &t->Height, &t->DiameterWear, &t->HeightWear};
            std::copy(mill, mill + 4, fields);
            count = 4;
        }
        for (int i = 0; i < count; ++i)
        {
            *fields[i] = cells_.Value(*grid_, r, 2 + i, *fields[i]);
            cells_.Settle(*grid_, r, 2 + i);
        }
    }
    // The tool in force works from its stored offsets at once, whoever opened the table.
    engine_.TakeStoredOffsets();
    if (engine_.Tools.Save())
    {
        engine_.ToolsChanged = false;
        return true;
    }
    // The records already hold the new values in memory; the flag marks them as differing from the
    // file.
    engine_.ToolsChanged = true;
    platform::MessageBox("The tool table could not be saved; " + UnsavedRecordText("tools3.dat") +
                             ". See the error log.",
                         "工具表", platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

} // namespace config
