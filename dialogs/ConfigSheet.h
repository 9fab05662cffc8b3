#pragma once
// The engine-configuration sheet and what its pages share. A page works on the live
// records of the engine (the driver block's axis, input, output and encoder tables and
// the engine's own fields) and writes the profile when its Part of the sheet says so:
// at a click, on leaving the page, or on OK and Apply. The sheet's Apply button is
// enabled while any page carries its modified mark.
//
// Control names: the sheet's tab widget "Pages", its buttons "Ok", "Cancel" and
// "Apply"; each page's grid carries the number of the control it replaces ("659",
// "215", "677").

#include "engine/SettingsTable.h"
#include "engine/ValueLimits.h"
#include "widgets/SetUpDialog.h"
#include "widgets/grid/GridCtrl.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class MotionEngine;
class XmlProfile;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace config
{

// The typed numbers, their refusal and the way out of a set-up dialog are the same for every
// set-up window of the program.
using corvane::DecimalFromText;
using corvane::MayCloseWithEdits;
using corvane::MayLeave;
using corvane::NumberFromText;
using corvane::RefuseTyped;
using corvane::SameTyped;
using corvane::SetUpDialog;
using corvane::StoredState;

// A profile key made of a pattern and a number ("Vel%d" and 2: "Vel2").
inline std::string Keyed(const char* pattern, int n)
{
    char key[64];
    std::snprintf(key, sizeof key, pattern, n);
    return key;
}

// The red cross (image 0, off) and green tick (image 1, on), two 16 x 16 pictures cut
// from one strip with white transparent.
platform::ui::ImageList& BooleanImages();

// The grid conventions of the configuration pages: one fixed header row of titles, one
// fixed column of row names, columns (and rows) stretched to the control, list mode,
// selection, Tab taken by the grid, no sorting by a header click.
void SetUpConfigGrid(corvane::CGridCtrl& grid, const std::vector<QString>& titles,
                     const std::vector<QString>& rows, bool stretchRows = true);
// A boolean cell: no text, the cross or the tick.
void ShowBoolCell(corvane::CGridCtrl& grid, int row, int col, bool on);
// A grid on a dialog's placeholder control named by its number, with the boolean images.
corvane::CGridCtrl* AttachConfigGrid(QWidget* placeholder, corvane::GridOwner* owner);

// A byte typed into a pin or port cell: leading decimal digits ("17abc" is 17, no digits
// 0); nothing when the number lies outside 0..255, so it is never wrapped onto
// another pin.
std::optional<uint8_t> ByteFromText(const QString& text);
// A whole number typed into a cell (leading digits, no digits 0), saturated to 32 bits.
int32_t IntFromText(const QString& text);
// The values a typed number may take, as a row of the engine's settings table would
// name them. SettingLimits: those of the setting of that key ("Steps2", "ComPort"), any
// number when the table has none; a field shown in other units than the profile's (a
// velocity per minute) gives the factor from the profile's units to the shown ones.
// FieldLimits: a field's own, where it shows a setting in another form (an output shown
// as 1 to 6) or holds no setting. A whole number always fits 32 bits.
EngineSetting SettingLimits(const std::string& key, double shownPerStored = 1);
EngineSetting FieldLimits(SettingType type, double low, double high, bool lowOpen = false);

using ::BothLimits;
// A length of 0 or more along an axis, up to its reach.
EngineSetting AxisLengthLimits(const MotionEngine& engine, int axis);

using ::AxisPositionLimits;

// A whole-number setting as the profile holds it; a missing key gives the default the
// engine runs on (its settings table's), so that a dialog never shows another one.
int StoredSettingInt(XmlProfile& profile, const std::string& key);

// The values a field takes in the operator's words: "a whole number from 1 to 255",
// "a number".
QString TakenValues(const EngineSetting& limits);

// A value typed into a field: the number when the text is one number the limits hold,
// else the refusal above and nothing.
std::optional<double> TypedNumber(const EngineSetting& limits, const QString& field, const QString& typed,
                                  const QString& kept, const QString& caption,
                                  const QString& stored = QString());
// The same for a setting of the engine's table, by its key.
std::optional<double> TypedSetting(const std::string& key, const QString& field, const QString& typed,
                                   const QString& kept, const QString& caption, double shownPerStored = 1);

// An edit refuses a value its limits do not hold as soon as the operator leaves it: the
// box says why and the edit shows the value it had before. stored gives the text of what
// is stored, so that the box tells a value typed before and not yet stored from it;
// without it the value put back counts as the stored one.
void GuardEdit(QLineEdit* edit, const EngineSetting& limits, const QString& field, const QString& caption,
               std::function<QString()> stored = nullptr);
void GuardSettingEdit(QLineEdit* edit, const std::string& key, const QString& field, const QString& caption);

// A grid cell whose edit ends: true when its text is one number the limits hold; else
// the refusal box, which names the cell by its row and column titles, and false (the
// grid then puts the old text back).
bool CellNumberTyped(const corvane::CGridCtrl& grid, int row, int col, const EngineSetting& limits,
                     const QString& kept, const QString& caption, const QString& stored = QString());

// A real setting as the dialogs write it: the fewest significant digits that read back
// to the same double, a whole number with its trailing point ("20.", "16.666666666666668",
// "2.5e-003"); NaN and infinities, which no setting can hold, as "0.".
std::string SettingText(double value);

// A double as the dialogs show it: the shortest form, up to 15 significant digits.
QString ShownNumber(double value);
// A push button and an edit named by their control numbers; the button is no default.
QPushButton* NumberedButton(QWidget* parent, int id, const QString& caption);
QLineEdit* NumberedEdit(QWidget* parent, int id, bool readOnly = false);
// OK ("1", the default button) and Cancel ("2") at the foot of a dialog.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout);

class ConfigPage : public QWidget
{
    Q_OBJECT
  public:
    ConfigPage(MotionEngine& engine, const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    bool Shown() const { return shownOnce_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified = true);

    // The sheet leaves this page for another one.
    virtual void OnKillActive() {}
    // The sheet's OK on a page that has been shown: true when everything shown was taken,
    // false when a value was refused aloud (its field shows the stored value again).
    virtual bool OnOK() { return true; }
    // The sheet's Apply on a page that has been shown; by default the OK step.
    virtual bool OnApply() { return OnOK(); }
    // The sheet closes without storing: what a click put into the live records at once and
    // no reload reads back is put back as it was stored.
    virtual void OnDrop() {}

    // Whether the page shows something that is not stored.
    bool Unstored() const { return shownOnce_ && stored_.Changed(); }
    StoredState& Stored() { return stored_; }

  signals:
    void modifiedChanged();

  protected:
    // The first showing loads the page (what it shows then is what is stored); every
    // showing after that may refill it.
    virtual void OnFirstShow() {}
    virtual void OnShowAgain() {}
    void showEvent(QShowEvent* event) override;

    MotionEngine& engine_;

  private:
    QString caption_;
    bool shownOnce_ = false;
    bool modified_ = false;
    StoredState stored_{this};
};

// A page whose only control is a grid over one record table, with one fixed header row
// and one fixed column of names; boolean cells show the cross or the tick and flip their
// field at a click.
class GridPage : public ConfigPage, public corvane::GridOwner
{
    Q_OBJECT
  public:
    GridPage(MotionEngine& engine, const QString& caption, int gridId, const QString& note = {},
             QWidget* parent = nullptr);

    corvane::CGridCtrl& Grid() { return *grid_; }
    // Copies the number cells into the records and writes the page's keys; OK saves, Apply
    // saves and then runs the page's OK step, which saves again.
    virtual void Save() = 0;
    bool OnOK() override
    {
        Save();
        return true;
    }
    bool OnApply() override
    {
        Save();
        return OnOK();
    }
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;

  protected:
    // Titles, row names, sizes and the shared grid options.
    void SetUpGrid(const std::vector<QString>& titles, const std::vector<QString>& rows,
                   bool stretchRows = true);
    void ShowBool(int row, int col, bool on);
    // Flips the record field of a boolean cell; false when the column holds none.
    virtual bool Flip(int row, int col) = 0;
    // A click the page handles itself (key capture); false to go on.
    virtual bool Clicked(int, int) { return false; }
    // Columns whose cells hold a byte (pins and ports).
    virtual bool IsByteColumn(int) const { return false; }
    // The values a typed number cell takes: a byte in the byte columns; nothing for a
    // cell that holds no typed number.
    virtual std::optional<EngineSetting> CellLimits(int row, int col) const;
    // The text a number cell shows of what its record holds, that is of what is stored; a
    // cell typed into and not stored yet shows something else.
    virtual QString StoredCellText(int, int) const { return QString(); }
    // Reads a byte cell into field; a refused text shows the field again.
    void ReadByte(int row, int col, uint8_t& field);
    void ReadInt(int row, int col, int32_t& field);

    corvane::CGridCtrl* grid_ = nullptr;
    QString editStart_; // the text of the cell being edited, as it was
};

class MyConfSheet : public QDialog
{
    Q_OBJECT
  public:
    explicit MyConfSheet(QWidget* parent = nullptr);

    // Pages in the order they are added; the sheet opens on the first.
    void AddPage(ConfigPage* page);
    ConfigPage* Page(int index) const;
    int PageCount() const;
    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* ApplyButton() const { return apply_; }

    void OnApply();

  protected:
    // OK stores every page shown and closes, unless a page refused a value; every other
    // way out asks "Save changes?" when a page shows something not stored.
    void accept() override;
    void reject() override;

  private:
    // Runs each shown page's OK (or Apply) step; false when a page refused a value.
    bool StorePages(bool apply);
    void UpdateApply();
    QTabWidget* tabs_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::vector<ConfigPage*> pages_;
    int current_ = 0;
};

// The engine-configuration command: the five pages, then whatever further pages the
// caller hands over (the spindle page), last the mill or lathe option page, run modally over the dialog-open
// flag; afterwards, OK or Cancel alike, "Configured" is 1, the I/O configuration is
// loaded again and the plug-ins hear 11. Returns the sheet's result.
int RunEngineConfig(MotionEngine& engine, const std::vector<ConfigPage*>& furtherPages = {});
// The sheet alone, run modally, for a caller that does the follow-up work itself.
int ExecEngineConfigSheet(MotionEngine& engine, const std::vector<ConfigPage*>& furtherPages = {});

} // namespace config
