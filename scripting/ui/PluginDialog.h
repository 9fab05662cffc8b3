#pragma once
// The plug-in dialog: one row per loaded plug-in with its enable box, its name and a
// "CONFIG" cell that opens the plug-in's own configuration. A box takes effect at once, in
// the plug-in table and in profile section "PlugIns"; OK keeps it, and leaving the window
// any other way with the answer No to "Save changes?" takes it back.

#include "platform/ui/ImageList.h"
#include "widgets/SetUpDialog.h"
#include "widgets/grid/GridCtrl.h"

#include <QDialog>

class XmlProfile;

// A plug-in's own configuration (its Config entry), the profile saved before it and
// read back after it; a slot not loaded does nothing.
void ConfigurePlugin(XmlProfile& profile, int slot);

class PluginDialog : public corvane::SetUpDialog, public corvane::GridOwner
{
    Q_OBJECT

  public:
    static constexpr int GridId = 215;

    explicit PluginDialog(XmlProfile& profile, QWidget* parent = nullptr);

    corvane::CGridCtrl& Grid() { return *m_Grid; }
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;

  protected:
    // The boxes are in force from their click: nothing is left to store.
    bool Store() override { return true; }

  private:
    void Toggle(int slot, int row);
    void Configure(int slot);

    XmlProfile& m_Profile;
    platform::ui::ImageList m_Images;
    corvane::CGridCtrl* m_Grid = nullptr;
};
