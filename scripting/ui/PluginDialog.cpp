/*
 * Shows the plug-in table as a grid in which a click on the first column switches a plug-in on or
 * off and a click on the third opens its configuration. The grid reports selection changes to
 * OnGridNotify, which turns the row into a slot and passes it on by column. Toggling changes the
 * global table and the profile at once, after registering a closure that can restore both.
 * Configuration goes through a free function that wraps the plug-in's own call in a profile save
 * and reload.
 */
#include "scripting/ui/PluginDialog.h"
#include "scripting/ui/detail/ChooserGrid.h"

#include "engine/XmlProfile.h"
#include "engine/detail/HostServices.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <string>

using namespace corvane;

namespace
{

// The two box pictures, 16 pixels each: 0 an empty box (disabled), 1 a ticked one.
QImage BoxStrip()
{
    // White is also the colour given to the image list's Add, so the boxes are filled with 250
    // grey to stay distinct from it.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    for (int i = 0; i < 2; ++i)
    {
        const QRect box(i * 16 + 2, 2, 11, 11);
        p.fillRect(box, QColor(250, 250, 250));
        p.setPen(QColor(64, 64, 64));
        p.drawRect(box);
    }
    p.setPen(QPen(QColor(0, 128, 0), 2));
    // Offset by 16, so the tick falls only in the second picture.
    p.drawLine(16 + 4, 8, 16 + 7, 11);
    p.drawLine(16 + 7, 11, 16 + 12, 4);
    return strip;
}

} // namespace

PluginDialog::PluginDialog(XmlProfile& profile, QWidget* parent) : SetUpDialog(parent), m_Profile(profile)
{
    setWindowTitle(QString::fromUtf8("插件控制和激活"));
    setObjectName("173");
    m_Images.Create(16, 16);
    m_Images.Add(BoxStrip(), platform::ui::RGB(255, 255, 255));

    m_Grid = new CGridCtrl(0, 0, 0, 0, this);
    m_Grid->setObjectName(QString::number(GridId));
    m_Grid->SetOwner(this);
    // The grid gets a pointer to the list, which is therefore a member and not a local of the
    // constructor.
    m_Grid->SetImageList(&m_Images);
    // Capped at the table size, so a larger count cannot lead the loop below past the slot array.
    const int count = std::min(g_Plugins.Count, PluginTableState::MaxSlots);
    m_Grid->SetColumnCount(3);
    m_Grid->SetRowCount(count + 1);
    m_Grid->SetFixedRowCount(1);
    m_Grid->SetFixedColumnCount(0);
    m_Grid->SetItemText(0, 0, "Enabled");
    m_Grid->SetItemText(0, 1, "PlugIn Name");
    m_Grid->SetItemText(0, 2, "Config");
    m_Grid->SetColumnWidth(1, 300);
    SetChooserOptions(*m_Grid);
    for (int i = 0; i < count; ++i)
    {
        const int row = i + 1;
        // Any nonzero value selects the ticked picture.
        m_Grid->SetItemImage(row, 0, g_Plugins.Slots[i].Enabled ? 1 : 0);
        m_Grid->SetItemText(row, 1, QString::fromStdString(g_Plugins.Slots[i].DisplayName));
        m_Grid->SetItemText(row, 2, "CONFIG");
        m_Grid->SetItemBkColour(row, 2, platform::ui::RGB(255, 255, 0));
        for (int col = 0; col < 3; ++col)
            m_Grid->SetItemState(row, col, CellStateReadOnly);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Grid);
    layout->addWidget(buttons);
    resize(520, 300);
    Stored().Take();
}

LRESULT PluginDialog::OnGridNotify(int, NMHDR* header)
{
    if (!header || header->code != GridSelectionChanging) return 1;
    // The cast holds only for notifications that begin a GridNotify, which is why the code is
    // tested before it.
    const auto* n = reinterpret_cast<const GridNotify*>(header);
    const int slot = n->row - 1;
    // Row 1 is slot 0. The heading row would give slot -1 and is turned away, as are rows beyond
    // the plug-ins or the table.
    if (n->row < 1 || slot >= g_Plugins.Count || slot >= PluginTableState::MaxSlots) return 1;
    if (n->col == 0)
        Toggle(slot, n->row);
    else if (n->col == 2)
        Configure(slot);
    return 1;
}

void PluginDialog::Toggle(int slot, int row)
{
    PluginSlot& s = g_Plugins.Slots[slot];
    // What the click changes, as it was: taken back when the window's edits are dropped.
    const std::string key = PlugInEnableKey(s.DisplayName);
    // The captures copy the flag and both profile texts now, before the lines below overwrite
    // them. The slot number in the name keeps the records of different plug-ins apart, for example
    // "enabled 2".
    Stored().AtOnce().Before("enabled " + std::to_string(slot),
                             [this, slot, was = s.Enabled, key,
                              keyText = m_Profile.GetString("PlugIns", key, ""),
                              test = m_Profile.GetString("PlugIns", "SystemTest", "")]
                             {
                                 g_Plugins.Slots[slot].Enabled = was;
                                 m_Profile.WriteString("PlugIns", key, keyText);
                                 m_Profile.WriteString("PlugIns", "SystemTest", test);
                             });
    s.Enabled = s.Enabled ? 0 : 1;
    m_Grid->SetItemImage(row, 0, s.Enabled);
    m_Grid->RedrawCell(row, 0);
    m_Profile.WriteInt("PlugIns", key, s.Enabled);
    // This key is shared by all slots and takes the value of the latest toggle, so the closure
    // above restores it together with the slot's own key.
    m_Profile.WriteInt("PlugIns", "SystemTest", s.Enabled);
}

void PluginDialog::Configure(int slot)
{
    ConfigurePlugin(m_Profile, slot);
}

void ConfigurePlugin(XmlProfile& profile, int slot)
{
    // Checks the range itself because it can be called without the dialog, whose handler has
    // already done so for its own clicks.
    if (slot < 0 || slot >= g_Plugins.Count || slot >= PluginTableState::MaxSlots) return;
    // The plug-in may write the profile file itself: it sees the current settings,
    // and its changes are read back.
    profile.Save();
    // A plug-in without a configuration function is skipped, while the save and reload around it
    // still take place.
    if (g_Plugins.Slots[slot].Config) g_Plugins.Slots[slot].Config();
    profile.Reload();
}
