#pragma once
// The macro dialog: lists the Basic macros of the current profile, loads one into the
// colouring edit, saves the text under any name, test-runs it through the script
// runner and opens the macro help. The driver block's dialog-open flag is raised while
// it is up.

#include <QDialog>

#include <functional>
#include <string>

class MotionEngine;
class QLabel;
class QListWidget;
class SyntaxEdit;

class MacroDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit MacroDialog(MotionEngine& engine, QWidget* parent = nullptr);
    ~MacroDialog() override;

    // The folder of the profile's macros, with its final "/".
    std::string MacroFolder() const;

    void ListMacros();    // 484
    void LoadMacro();     // 1242
    void SaveMacro();     // 481
    void DebugRun();      // 477
    void Help();          // 506

    SyntaxEdit& Edit() { return *m_Edit; }
    QListWidget& List() { return *m_List; }
    QString LoadedName() const;

    // The save prompt: starts from path (the folder and "*.m1s"), true with the chosen
    // path on OK. The dialog fills it with its own file dialog; tests replace it.
    std::function<bool(std::string& path)> SavePrompt;

  private:
    MotionEngine& m_Engine;
    QListWidget* m_List = nullptr;
    QLabel* m_Name = nullptr;
    SyntaxEdit* m_Edit = nullptr;
};
