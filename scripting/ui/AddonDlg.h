#pragma once
// The add-on chooser ("Cam Function Addons"): one row per add-on folder with the
// description and author found in its screen-set file; "Run" (or a double click)
// hands the chosen add-on's screen and initialisation macro to the engine and loads
// its screen, once per opening; Cancel clears the choice.

#include "platform/ui/ImageList.h"
#include "widgets/grid/GridCtrl.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

struct DriverBlock;

// One add-on as the engine's add-on table keeps it.
struct AddonEntry
{
    std::string FolderPath; // the add-on's folder
    std::string FolderName;
    std::string ScreenFile = "Missing Set File";
    uint8_t ScreenFound = 0;
    std::string Author; // the whole code text that named the author
};

// The add-on chosen to run.
struct AddonChoice
{
    int Index = 0; // entry number, from 1
    uint8_t Chosen = 0;
    std::string ScreenPath;
    std::string InitMacroPath;
};

// Reads the code texts of a screen-set file's control records in file order; false
// when the file cannot be read or is damaged.
using ScreenCodeReader = std::function<bool(const std::string& path, std::vector<std::string>& codeTexts)>;

class AddonDlg : public QDialog, public corvane::GridOwner
{
    Q_OBJECT

  public:
    static constexpr int GridId = 654;

    AddonDlg(std::vector<::AddonEntry>& entries, AddonChoice& choice, DriverBlock& block,
             ScreenCodeReader reader, std::function<void()> loadScreen, QWidget* parent = nullptr);

    corvane::CGridCtrl& Grid() { return *m_Grid; }
    void RunChosen(); // "Run"
    void reject() override;
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;

  private:
    void ReadTexts(int row, ::AddonEntry& entry);

    std::vector<::AddonEntry>& m_Entries;
    AddonChoice& m_Choice;
    DriverBlock& m_Block;
    ScreenCodeReader m_Reader;
    std::function<void()> m_LoadScreen;
    corvane::CGridCtrl* m_Grid = nullptr;
    bool m_AlreadyRun = false;
};
