/*
 * Runs the tabbed configuration window and supplies the number checks, grid set-up and controls
 * its pages share. Typed text goes through TypedNumber, which yields a number within limits or
 * shows the refusal; edits reach it through GuardEdit and grid cells through
 * GridPage::OnGridNotify. A page loads when first shown and then records its stored state, and
 * MyConfSheet stores or drops just the pages that have been shown. RunEngineConfig wraps the sheet
 * in the dialog-open flag and reloads the I/O configuration whatever the result, work that a
 * direct caller of ExecEngineConfigSheet takes on itself.
 */
#include "dialogs/ConfigSheet.h"

#include "dialogs/MachineDialogs.h"
#include "dialogs/PortsPage.h"
#include "dialogs/SignalPages.h"
#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace config
{

using namespace corvane;

// Drawn on the first call and kept until the program ends, because grids hold a pointer to this
// one list. The left half of the strip becomes image 0 and the right half image 1, the order
// ShowBoolCell counts on.
platform::ui::ImageList& BooleanImages()
{
    static platform::ui::ImageList images = []
    {
        QImage strip(32, 16, QImage::Format_RGB32);
        strip.fill(Qt::white);
        QPainter p(&strip);
        // Smoothed edges would mix with the white background, and the mixed pixels would no longer
        // match the transparent colour, leaving a pale rim around the marks.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(4, 4, 11, 11);
        p.drawLine(11, 4, 4, 11);
        p.setPen(QPen(QColor(0, 150, 0), 2));
        // The 16 moves the tick into the second picture: its corner at x = 22 in the strip is x =
        // 6 once cut out.
        p.drawLine(16 + 3, 8, 16 + 6, 11);
        p.drawLine(16 + 6, 11, 16 + 12, 4);
        // Painting has to be finished before the image list reads the strip.
        p.end();
        platform::ui::ImageList list(16, 16);
        list.Add(strip, 0xFFFFFF);
        return list;
    }();
    return images;
}

namespace
{
// Calls back when the watched widget takes the focus.
class FocusWatch : public QObject
{
  public:
    FocusWatch(QObject* parent, std::function<void()> onFocus) : QObject(parent), onFocus_(std::move(onFocus))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) onFocus_();
        // Returning false lets the widget handle the event as usual; the watch only listens.
        return false;
    }

  private:
    std::function<void()> onFocus_;
};

// The leading whole number of a text, saturated to 64 bits; 0 without digits.
int64_t LeadingWhole(const QString& text)
{
    // Blanks at either end and one leading sign are accepted, and reading stops at the first other
    // character, so "1.9" gives 1 and "-5x" gives -5.
    const std::string s = text.trimmed().toStdString();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    // The bound is tested before multiplying, so the sum cannot overflow. Once the maximum is
    // reached, each further digit finds it above the bound again and it stays put. Negating that
    // maximum is also in range.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v > (std::numeric_limits<int64_t>::max() - 9) / 10 ? std::numeric_limits<int64_t>::max()
                                                               : v * 10 + (s[i] - '0');
    return negative ? -v : v;
}
} // namespace

// "300" and "-1" give nothing, while an empty text gives 0, so a caller cannot tell an empty cell
// from a typed zero.
std::optional<uint8_t> ByteFromText(const QString& text)
{
    const int64_t v = LeadingWhole(text);
    if (v < 0 || v > 255) return std::nullopt;
    return static_cast<uint8_t>(v);
}

// Clamps instead of cutting off bits: "3000000000" becomes 2147483647, not a negative number.
int32_t IntFromText(const QString& text)
{
    const int64_t v = LeadingWhole(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Starts from an unrestricted real number and narrows it when the table knows the key. The factor
// must be positive, since the two bounds are scaled but not exchanged: limits of 0 to 100 per
// second with a factor of 60 become 0 to 6000 per minute.
EngineSetting SettingLimits(const std::string& key, double shownPerStored)
{
    EngineSetting limits;
    limits.Type = SettingType::Real;
    if (const EngineSetting* row = FindEngineSetting(key))
    {
        limits = *row;
        // A whole number is held in 32 bits wherever it goes.
        if (limits.Type != SettingType::Real)
            limits = BothLimits(limits, ValueLimits(limits.Type, limits.Low, limits.High, limits.LowOpen));
    }
    if (shownPerStored != 1)
    {
        // A whole stored number need not be whole as shown.
        limits.Type = SettingType::Real;
        limits.Low *= shownPerStored;
        limits.High *= shownPerStored;
    }
    return limits;
}

EngineSetting FieldLimits(SettingType type, double low, double high, bool lowOpen)
{
    return ValueLimits(type, low, high, lowOpen);
}

EngineSetting AxisLengthLimits(const MotionEngine& engine, int axis)
{
    return FieldLimits(SettingType::Real, 0, AxisPositionLimits(engine, axis).High);
}

// The table holds its default as text, which goes through IntFromText; a key the table does not
// know falls back to 0.
int StoredSettingInt(XmlProfile& profile, const std::string& key)
{
    const EngineSetting* row = FindEngineSetting(key);
    return profile.GetInt(Prefs, key,
                          row ? IntFromText(QString::fromStdString(row->DefaultFor(0, false))) : 0);
}

QString TakenValues(const EngineSetting& limits)
{
    return QString::fromStdString(ValuesTaken(limits));
}

// A text that is no number and a number outside the limits end in the same refusal box. The caller
// still has to put the kept text back, as nothing here touches the control.
std::optional<double> TypedNumber(const EngineSetting& limits, const QString& field, const QString& typed,
                                  const QString& kept, const QString& caption, const QString& stored)
{
    const std::optional<double> v = NumberFromText(typed);
    if (v && limits.Accepts(*v)) return v;
    RefuseTyped(field, typed, TakenValues(limits), kept, caption, stored);
    return std::nullopt;
}

std::optional<double> TypedSetting(const std::string& key, const QString& field, const QString& typed,
                                   const QString& kept, const QString& caption, double shownPerStored)
{
    return TypedNumber(SettingLimits(key, shownPerStored), field, typed, kept, caption);
}

// Both handlers share the kept text through a shared pointer, because it must outlive this call
// and a change made by one has to be seen by the other. The limits and titles are captured by
// value for the same reason: the caller may pass temporaries.
void GuardEdit(QLineEdit* edit, const EngineSetting& limits, const QString& field, const QString& caption,
               std::function<QString()> stored)
{
    // The text the edit had when the operator entered it is the one put back.
    auto kept = std::make_shared<QString>(edit->text());
    if (!stored) stored = [] { return QString(); };
    // The edit is the watch's parent and so deletes it. Taking the text at each focus-in also
    // picks up what the program has put into the edit since the guard was set.
    edit->installEventFilter(new FocusWatch(edit, [edit, kept] { *kept = edit->text(); }));
    QObject::connect(edit, &QLineEdit::editingFinished, edit,
                     [edit, limits, field, caption, kept, stored]
                     {
                         // Qt can report the end of editing without a change, and again on losing
                         // the focus after Enter; unchanged text needs no check and must not bring
                         // up a second box.
                         if (edit->text() == *kept) return;
                         // An accepted text becomes the one to fall back on, so a later refusal
                         // returns to it and not to the first value.
                         if (TypedNumber(limits, field, edit->text(), *kept, caption, stored()))
                             *kept = edit->text();
                         else
                             edit->setText(*kept);
                     });
}

void GuardSettingEdit(QLineEdit* edit, const std::string& key, const QString& field, const QString& caption)
{
    GuardEdit(edit, SettingLimits(key), field, caption);
}

bool CellNumberTyped(const CGridCtrl& grid, int row, int col, const EngineSetting& limits,
                     const QString& kept, const QString& caption, const QString& stored)
{
    // The name comes from the row's title in column 0 and the column's title in row 0, so both
    // must be filled before an edit ends.
    const QString field = grid.GetItemText(row, 0).trimmed() + " " + grid.GetItemText(0, col).trimmed();
    return TypedNumber(limits, field, grid.GetItemText(row, col), kept, caption, stored).has_value();
}

// Fifteen digits hide binary rounding, so 0.1 + 0.2 shows as 0.3. The text may therefore not read
// back to the same double; SettingText is the one for storing.
QString ShownNumber(double value)
{
    return QString::number(value, 'g', 15);
}

QPushButton* NumberedButton(QWidget* parent, int id, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::number(id));
    // Without this Qt makes a button in a dialog an auto-default one, and Enter could press it
    // while it has the focus.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* NumberedEdit(QWidget* parent, int id, bool readOnly)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(readOnly);
    return e;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("确定", dialog);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("取消", dialog);
    cancel->setObjectName("2");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Zero is handled first, which also turns a negative zero into "0.".
std::string SettingText(double value)
{
    if (!std::isfinite(value) || value == 0) return "0.";
    // Of the texts that read back exactly, the shortest ("20." rather than "2.e+001").
    std::string best = platform::FormatExponentOrFixed(value, 17);
    // All digit counts are tried, because the first one that reads back need not be the shortest:
    // 20 does so with one digit as "2.e+001", yet two digits give "20.". Seventeen digits suffice
    // for any double, so the starting text is a valid answer when nothing shorter is found.
    for (int digits = 1; digits < 17; ++digits)
    {
        std::string text = platform::FormatExponentOrFixed(value, digits);
        double back = 0;
        if (text.size() < best.size() && platform::ParseDouble(text, back) && back == value) best = text;
    }
    if (best.find_first_of(".e") == std::string::npos) best += '.';
    return best;
}

// ---------------------------------------------------------------------------

ConfigPage::ConfigPage(MotionEngine& engine, const QString& caption, QWidget* parent)
    : QWidget(parent), engine_(engine), caption_(caption)
{
}

// Signals only a real change of the mark, so the sheet does not recount its pages at every click
// in a page already marked.
void ConfigPage::SetModified(bool modified)
{
    if (modified_ == modified) return;
    modified_ = modified;
    emit modifiedChanged();
}

void ConfigPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shownOnce_)
    {
        shownOnce_ = true;
        // The page must be filled before its state is taken; the other way round, the freshly
        // loaded values would count as unstored edits.
        OnFirstShow();
        stored_.Take();
    }
    else
        OnShowAgain();
}

// ---------------------------------------------------------------------------

GridPage::GridPage(MotionEngine& engine, const QString& caption, int gridId, const QString& note,
                   QWidget* parent)
    : ConfigPage(engine, caption, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* placeholder = new QWidget(this);
    placeholder->setObjectName(QString::number(gridId));
    layout->addWidget(placeholder, 1);
    if (!note.isEmpty()) layout->addWidget(new QLabel(note, this));
    grid_ = AttachConfigGrid(placeholder, this);
}

// Grid row 0 holds the titles, so the name at index r lands in row r + 1, and six names make seven
// rows. The texts go in before the columns are sized, as the widths are measured from them, and
// stretching comes last to share out the space left over.
void SetUpConfigGrid(CGridCtrl& grid, const std::vector<QString>& titles, const std::vector<QString>& rows,
                     bool stretchRows)
{
    grid.SetColumnCount(int(titles.size()));
    grid.SetRowCount(int(rows.size()) + 1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int c = 0; c < int(titles.size()); ++c)
        grid.SetItemText(0, c, titles[c]);
    for (int r = 0; r < int(rows.size()); ++r)
        grid.SetItemText(r + 1, 0, rows[r]);
    grid.AutoSizeColumns();
    grid.ExpandColumnsToFit();
    if (stretchRows) grid.ExpandRowsToFit();
    grid.SetListMode(true);
    grid.EnableSelection(true);
    grid.SetFixedRowSelection(true);
    grid.SetFixedColumnSelection(true);
    grid.SetRowResize(false);
    grid.SetHandleTabKey(true);
    grid.SetHeaderSort(false);
}

void ShowBoolCell(CGridCtrl& grid, int row, int col, bool on)
{
    grid.SetItemText(row, col, QString());
    grid.SetItemImage(row, col, on ? 1 : 0);
    grid.RedrawCell(row, col);
}

// The grid is given the address of the shared image list, so a change to those pictures would show
// in every grid made here.
CGridCtrl* AttachConfigGrid(QWidget* placeholder, GridOwner* owner)
{
    auto* grid = new CGridCtrl;
    grid->Attach(placeholder);
    grid->SetOwner(owner);
    grid->SetImageList(&BooleanImages());
    return grid;
}

void GridPage::SetUpGrid(const std::vector<QString>& titles, const std::vector<QString>& rows,
                         bool stretchRows)
{
    SetUpConfigGrid(*grid_, titles, rows, stretchRows);
}

void GridPage::ShowBool(int row, int col, bool on)
{
    ShowBoolCell(*grid_, row, col, on);
}

// The field is written back to the cell in either case: "17abc" turns into 17 in both, and "300"
// leaves the field alone and shows its old number again.
void GridPage::ReadByte(int row, int col, uint8_t& field)
{
    if (auto v = ByteFromText(grid_->GetItemText(row, col))) field = *v;
    grid_->SetItemText(row, col, QString::number(field));
}

void GridPage::ReadInt(int row, int col, int32_t& field)
{
    field = IntFromText(grid_->GetItemText(row, col));
    grid_->SetItemText(row, col, QString::number(field));
}

// A click marks the page and flips the cell, or goes on to Clicked when the column holds no
// boolean. An edit is remembered at its start and checked at its end, where -1 rejects the new
// text and 0 accepts it. The test for a row above 0 keeps the titles out of both.
LRESULT GridPage::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    if (n->hdr.code == GridSelectionChanging && n->row > 0)
    {
        SetModified();
        if (Flip(n->row, n->col)) return 0;
        Clicked(n->row, n->col);
        return 0;
    }
    if (n->hdr.code == GridBeginEdit) editStart_ = grid_->GetItemText(n->row, n->col);
    // A number typed that the cell cannot take (a pin or port that is not a whole number
    // from 0 to 255) is refused aloud and the cell's old text comes back.
    if (n->hdr.code == GridEndEdit && n->row > 0)
    {
        // Cells without limits, such as free text, skip the number check and only mark the page as
        // modified.
        if (const std::optional<EngineSetting> limits = CellLimits(n->row, n->col))
            if (!CellNumberTyped(*grid_, n->row, n->col, *limits, editStart_, Caption(),
                                 StoredCellText(n->row, n->col)))
                return -1;
        SetModified();
    }
    return 0;
}

std::optional<EngineSetting> GridPage::CellLimits(int, int col) const
{
    if (IsByteColumn(col)) return FieldLimits(SettingType::Int, 0, 255);
    return std::nullopt;
}

// ---------------------------------------------------------------------------

MyConfSheet::MyConfSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(" Engine Configuration... Ports & Pins");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("Pages");
    layout->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("Ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("Cancel");
    apply_ = new QPushButton("应用", this);
    apply_->setObjectName("Apply");
    apply_->setEnabled(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &MyConfSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &MyConfSheet::reject);
    connect(apply_, &QPushButton::clicked, this, &MyConfSheet::OnApply);
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index)
            {
                // Leaving a page is its kill-active step (the motor outputs save there).
                if (current_ >= 0 && current_ < int(pages_.size()) && current_ != index)
                    pages_[current_]->OnKillActive();
                current_ = index;
            });
    resize(760, 560);
}

void MyConfSheet::AddPage(ConfigPage* page)
{
    // The page enters the list before its tab is made, because adding a tab can report a page
    // change at once. Both are only appended to, so a tab's index is also the page's index in the
    // list. The tab widget takes the page as its child.
    pages_.push_back(page);
    tabs_->addTab(page, page->Caption());
    connect(page, &ConfigPage::modifiedChanged, this, &MyConfSheet::UpdateApply);
}

ConfigPage* MyConfSheet::Page(int index) const
{
    return index >= 0 && index < int(pages_.size()) ? pages_[index] : nullptr;
}

int MyConfSheet::PageCount() const
{
    return int(pages_.size());
}

// Any one marked page is enough to enable the button, so clearing one page's mark leaves it on
// while another still has its own.
void MyConfSheet::UpdateApply()
{
    bool any = false;
    for (ConfigPage* p : pages_)
        any = any || p->Modified();
    apply_->setEnabled(any);
}

// A refusal does not end the loop: the remaining pages are still stored, and only the refusing
// page keeps its unstored state. Taking the state after each success stops a later Cancel from
// asking about values already saved.
bool MyConfSheet::StorePages(bool apply)
{
    bool taken = true;
    for (ConfigPage* p : pages_)
    {
        // A page never shown has not loaded its controls; storing it could write empty cells over
        // good settings, since an empty number cell reads as 0.
        if (!p->Shown()) continue;
        if (apply ? p->OnApply() : p->OnOK())
            p->Stored().Take();
        else
            taken = false;
    }
    return taken;
}

void MyConfSheet::OnApply()
{
    // After a refusal the marks stay on all pages, so Apply remains available for another try.
    if (!StorePages(true)) return;
    for (ConfigPage* p : pages_)
        p->SetModified(false);
}

void MyConfSheet::accept()
{
    if (StorePages(false)) QDialog::accept();
}

// MayLeave receives a test for unstored edits and a way to store them, and its false answer keeps
// the sheet open. The store step notes its result in stored, which decides whether the live
// changes are undone below. The dialog's result is that of a cancel even when the edits were saved
// on the way out.
void MyConfSheet::reject()
{
    const auto unstored = [this]
    {
        for (ConfigPage* p : pages_)
            if (p->Unstored()) return true;
        return false;
    };
    bool stored = false;
    if (!MayLeave(*this, unstored, [&] { return stored = StorePages(false); })) return;
    // Left without storing: what acted at once goes back.
    if (!stored)
        for (ConfigPage* p : pages_)
            if (p->Shown())
            {
                p->Stored().Drop();
                p->OnDrop();
            }
    QDialog::reject();
}

// ---------------------------------------------------------------------------

int ExecEngineConfigSheet(MotionEngine& engine, const std::vector<ConfigPage*>& furtherPages)
{
    MyConfSheet sheet;
    sheet.AddPage(new PropPorts(engine));
    sheet.AddPage(new MotorOuts(engine));
    sheet.AddPage(new InputSignals(engine));
    sheet.AddPage(new OutputSignals(engine));
    sheet.AddPage(new Encoders(engine));
    for (ConfigPage* page : furtherPages)
        sheet.AddPage(page);
    sheet.AddPage(MachineOptionsPage(engine));
    return sheet.exec();
}

// The flag stays up until the reload is done, so it covers the whole time the records may change.
// The reload comes after Cancel too, as pages work on the live records, and reading the profile
// again brings back what is stored there.
int RunEngineConfig(MotionEngine& engine, const std::vector<ConfigPage*>& furtherPages)
{
    DriverBlock& b = engine.Block;
    b.DialogOpen = 1;
    const int result = ExecEngineConfigSheet(engine, furtherPages);
    engine.Profile.WriteInt("Preferences", "Configured", 1);
    engine.LoadIoConfig();
    b.DialogOpen = 0;
    // Plug-ins are told last, when the reloaded configuration is in place. The loop stops at the
    // table's size even if the count is larger, and slots without a callback are passed over.
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(11);
    return result;
}

} // namespace config
