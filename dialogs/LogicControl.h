#pragma once
// The general logic configuration dialog: about eighty machine-wide options, shown from
// the live engine, driver block and interpreter records. Each option is stored in one of
// three ways: at the click (with its key written then), at OK (key written then), or at
// OK with the key left to the engine's shutdown save. The dialog has no Cancel; closing it
// any other way than OK ("554") asks "Save changes?" when anything differs from what it
// opened on, and No takes back what the clicks did.
//
// Controls carry their numbers as names; the editor path is "463" with browse "462".

#include "engine/SettingsTable.h"
#include "widgets/SetUpDialog.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MotionEngine;
class QAbstractButton;
class QLineEdit;
class QRadioButton;

namespace config
{

class LogicControl : public QDialog
{
    Q_OBJECT
  public:
    explicit LogicControl(MotionEngine& engine, QWidget* parent = nullptr);

    void OnOK();
    void OnBrowse();
    void reject() override;

    // Whether an option shows another value than it did at open.
    bool Unstored() const;

    // The file chooser of browse (tests replace it): the chosen path, empty when cancelled.
    std::function<QString(const QString& start)> ChooseEditor;

  private:
    enum class Store
    {
        Click,
        Ok,
        OkEngine,
    };
    struct Check
    {
        QAbstractButton* box;
        const char* key;
        Store store;
        std::function<void(bool)> set;
        bool opened; // checked at open
    };
    struct Edit
    {
        QLineEdit* edit;
        const char* key;
        Store store;
        std::function<void(const QString&)> set;
        std::optional<EngineSetting> limits; // the values a typed number must keep
        QString caption;
        QString opened; // the text shown at open
    };

    QAbstractButton* AddCheck(QWidget* parent, int id, const char* caption, const char* key, Store store,
                              bool value, std::function<void(bool)> set);
    // An edit whose value is a number names the values it takes (an engine setting's
    // limits, mostly): a typed value outside them is refused aloud.
    QLineEdit* AddEdit(QWidget* parent, int id, const char* caption, const char* key, Store store,
                       const QString& value, std::function<void(const QString&)> set,
                       std::optional<EngineSetting> limits = {});
    QRadioButton* AddRadio(QWidget* parent, int id, const char* caption, bool checked,
                           std::function<void()> clicked);
    // What OK stores; false, with nothing stored, when a typed number was refused.
    bool StoreOptions();
    // Before a click acts: how to put back what it changes, the engine's value (putBack) and
    // the text of the profile key it writes (none without a key).
    void BeforeClick(const std::string& what, const char* key, std::function<void()> putBack);

    MotionEngine& engine_;
    std::vector<Check> checks_;
    std::vector<Edit> edits_;
    QLineEdit* editor_ = nullptr;
    QLineEdit* shuttle_ = nullptr;
    QLineEdit* lookAhead_ = nullptr;
    QRadioButton* serialType_ = nullptr;                 // "7 Bit 2-Stop"
    std::vector<std::pair<QRadioButton*, bool>> radios_; // each with its state at open
    corvane::TakeBack atOnce_;                           // what the clicks did
    QLineEdit* jogIncrements_[10] = {};
};

// The menu command: the dialog over the dialog-open flag, then the tool-path colours and
// the planner's cycle time of five kernel periods.
void RunLogicConfig(MotionEngine& engine);

} // namespace config
