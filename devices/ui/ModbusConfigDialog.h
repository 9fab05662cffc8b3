#pragma once
// The configured-transfer mode's dialog: the line settings, the run switch, the table of the
// 64 transfers (CModBusGrid, a sheet grid), Apply, OK and the test dialog's button. The
// dialog works on the engine's slot table and "ModBus.cfg"; everything that touches the line
// goes through the host, which runs it on the poll's thread.

#include "devices/ModbusCfg.h"
#include "devices/ModbusPoller.h"
#include "devices/ModbusTransferPoll.h"
#include "sheetgrid/SheetGrid.h"
#include "widgets/SetUpDialog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The transfer table: 64 rows of 8 columns, with the cell rules and the edit walk of the
// dialog.
class CModBusGrid : public CSheetGrid
{
    Q_OBJECT
  public:
    using CSheetGrid::CSheetGrid;

    // Puts a row into the cells, as loading and saving on request do.
    void ShowRows(const ModbusGridRows& rows);
    // The cells as storing takes them.
    ModbusGridRows TakeRows();
    // Every cell of the table as it shows (with the switch's state and the function's index),
    // row by row: what tells a table typed into from the one stored.
    std::vector<std::string> CellTexts();
    // A list cell takes item `item` of its list as its text and list index; 0 for other cells.
    int SelectListItem(int col, long row, int item);

    void OnSetup() override;
    void OnCellChanged(int oldCol, int newCol, long oldRow, long newRow) override;
    void OnCellLeftClick(int col, long row, int down, RECT* cell, POINT* point, int processed) override;
    void OnCellDoubleClick(int col, long row, RECT* cell, POINT* point, int processed) override;
    void OnFillCell(int col, long row, CSheetCell* cell) override;
    int OnCellTypeEvent(int typeIndex, int col, long row, long message, std::intptr_t param) override;
    int OnEditNextCell(int oldCol, long oldRow, int* newCol, long* newRow) override;
    // Esc that no cell used leaves the window, as it does from any other control of it.
    void OnGridKeyDown(unsigned* key, int processed) override;
    int OnGetHint(int col, long row, int section, std::string* text) override;
    int CompareCells(CSheetCell* a, CSheetCell* b, int flags) override;
    COLORREF GetDefaultBackColour(int section) override;
    int DrawFocusRectangle(CSheetDC* dc, RECT* rect) override;
    void OnGridKillFocus(int section, QWidget* newFocus) override;

  private:
    CSheetStdDropListType m_StandardDropList;
};

// What the dialog reaches outside itself.
struct ModbusConfigHost
{
    std::function<int(const std::string& section, const std::string& key, int def)> ReadInt;
    std::function<void(const std::string& section, const std::string& key, int value)> WriteInt;
    // A key's text as the profile holds it ("" when it holds none), and the same put back.
    std::function<std::string(const std::string& section, const std::string& key)> ReadText;
    std::function<void(const std::string& section, const std::string& key, const std::string& text)>
        WriteText;
    std::string CfgPath;          // "ModBus.cfg"
    ModbusTable* Table = nullptr; // the engine's slots
    // Closes the poll's port and, with run on, opens it with the line; the status text after.
    std::function<std::string(const ModbusTransferLine& line, bool run)> OpenPort;
    // "ModBus Run" switched.
    std::function<void(bool run)> SetRun;
    // "测试 ModBus": the test dialog on the poll's line, then the port opened again.
    std::function<void()> Test;
    // The word of the input image the E-stop reads, -1 when it is not on the image: a read
    // row filling it must read it often enough to carry it.
    std::function<int()> EStopWord;
};

// The line settings as the profile keeps them ("Preferences" keys "ModPort", "AutoBaud",
// "RTSON", "TIMEOUT" and "Prot").
struct ModbusLineSettings
{
    ModbusTransferLine Line;
    int Format = 0; // index into the line formats; stored, not set on the port
    bool operator==(const ModbusLineSettings&) const = default;
};

// The window keeps what is typed or asks, as every set-up window does: OK and Apply store the
// line settings and the table (or refuse a value aloud and store nothing), and Esc or the
// close box with edits not stored asks "Save changes?". The window made over the running poll
// lives on hidden; whatever way it was left, it shows what is stored when it opens again.
class ModBusConfig : public corvane::SetUpDialog
{
    Q_OBJECT
  public:
    explicit ModBusConfig(ModbusConfigHost host, QWidget* parent = nullptr);

    // The menu command: the window may show, and is shown.
    void ShowConfig();
    bool MayShow() const { return m_MayShow; }

    // Apply: the line settings to the profile, the table to the slots and the file, the port
    // opened again with the line. False, with nothing stored, when a value was refused aloud.
    bool Apply();
    // A save on request put the slots into the file: the table shows them, stored.
    void ShowSavedRows(const ModbusGridRows& rows);
    CModBusGrid& Grid() { return m_Grid; }
    QString Status() const;
    // Whether "ModBus.cfg" was there to load when the dialog started.
    bool Loaded() const { return m_Loaded; }
    bool Unstored() const override;

  protected:
    // OK: what Apply stores; the port opens again only when its line settings changed.
    bool Store() override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The line settings typed, when each one is a value the line takes; else the first
    // refused aloud, its field showing the stored value again, and nothing.
    std::optional<ModbusLineSettings> TypedLine();
    // Whether every cell typed holds a value its transfer can use; else the first refused
    // aloud, the cell showing the stored value again.
    bool TypedRows();
    // Whether the read row that fills the E-stop's word, as typed, reads it often enough;
    // else its refresh is refused aloud.
    bool EStopRowCarriesIt();
    bool StoreShown();
    // What is shown now is what is stored.
    void TakeStored();
    void ShowLine(const ModbusLineSettings& line);
    // Opens the port again with the stored line.
    void OpenPort();

    ModbusConfigHost m_Host;
    CModBusGrid m_Grid;
    bool m_MayShow = false;
    bool m_Loaded = false;
    ModbusLineSettings m_StoredLine;
    ModbusGridRows m_StoredRows{};
    std::vector<std::string> m_StoredCells; // the table's cells as they showed when stored
    ModbusTransferLine m_LineInForce;       // the line the port was last opened with
    QLineEdit* m_Port;
    QLineEdit* m_Baud;
    QComboBox* m_Format;
    QCheckBox* m_Rts;
    QLineEdit* m_Timeout;
    QCheckBox* m_Run;
    QLabel* m_Status;
};

// Points the host's line operations at a running poll: the port's opening and the run switch
// go to the poll on its thread, and the test dialog borrows the poll's line while its timer
// rests, then gives the poll back its full pace.
void ConnectConfigHost(ModbusConfigHost& host, const ZelmFunctions& zelm, ModbusTransferPoll& poll,
                       ModbusPoller& poller);

// The configuration dialog run modally over a poll of its own, on a thread of its own: the
// slots' transfers run there while the dialog is open (its own port; a line that another poll
// holds gives "Can't Open Comm Port"), and the poll is stopped and its port closed when the
// dialog closes. host gives the profile, "ModBus.cfg" and the slot table. The dialog's answer:
// 1 for OK, 2 otherwise.
int RunConfigOnOwnPoll(const ZelmFunctions& zelm, ModbusConfigHost host);
