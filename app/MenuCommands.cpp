/*
 * Turns command ids into work on the machine, the view and the dialogs. A chosen action hands its
 * id to Run, which looks it up in the table, applies the lock rule and the dialog-open flag, and
 * passes it to Dispatch; that takes a switch case or, failing one, a row of PlainDialogs. Dialog
 * hooks, plug-in ranges, plug-in items and configuration entries live in function-local statics,
 * so they can be filled before a menu exists; BuildMenuBar reads the last two. Handlers with
 * follow-up work do it only when their dialog was registered. The engine pointer may be null and
 * is tested before each use.
 */
#include "app/MenuCommands.h"

#include "app/MainFrame.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "engine/detail/HostServices.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/MessageLibrary.h"
#include "platform/core/NumberText.h"
#include "platform/core/Programs.h"
#include "platform/core/Saturate.h"

#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QMenu>
#include <QMenuBar>

#include <cmath>

namespace corvane
{

namespace
{
constexpr int MessageLocked = 213;
using L = LockRule;

// The menu as the operator sees it, popup by popup, then the commands that only
// keys, scripts and other windows send.
const std::vector<MenuItem> Table = {
    {556, "&文件", "载入G代码 ", L::None, false},
    {32898, "&文件", "最近的文件...", L::None, false},
    {32802, "&文件", "打开 Wendrix", L::None, true},
    {32891, "&文件", "输入DXF文件", L::None, false},
    {32803, "&文件", "关闭文件", L::None, false},
    {32804, "&文件", "退出", L::None, false},
    {32805, "&设置", "公/英制选择", L::Refused, true},
    {32806, "&设置", "端口/针脚", L::Refused, true},
    {32809, "&设置", "电机调试 ", L::Refused, true},
    {32812, "&设置", "总体设置", L::Refused, true},
    {32808, "&设置", "系统热键设置 ", L::Refused, true},
    {32807, "&设置", "原点/限位", L::Refused, true},
    {32811, "&设置", "刀具轨迹", L::Refused, true},
    {552, "&设置", "从属轴定义", L::Refused, false},
    {32810, "&设置", "回差补偿", L::Refused, true},
    {32820, "&设置", "夹具", L::Refused, true},
    {32821, "&设置", "刀库", L::Refused, true},
    {32899, "&设置", "设置插件", L::None, false},
    {32904, "&设置", "主轴皮带轮", L::None, false},
    {32905, "&设置", "安全Z设置", L::None, false},
    {32822, "&功能设置", "校准主轴", L::Refused, false},
    {32831, "&功能设置", "串口监测", L::Silent, false},
    {32828, "&功能设置", "校准电子手轮", L::None, false},
    {32823, "&功能设置", "丝杠映射 ", L::Refused, false},
    {32829, "&功能设置", "设置ModBus控制 ", L::Silent, false},
    {32824, "&功能设置", "公式", L::Refused, false},
    {32893, "&功能设置", "字体", L::Silent, false},
    {32901, "&功能设置", "复位装置的选型", L::None, false},
    {32814, "&查看", "加载新界面", L::Refused, false},
    {32889, "&查看", "保存当前设置", L::None, false}, // its own lock rule: 215
    {32815, "&查看", "重生刀具轨迹", L::None, false},
    {32892, "&查看", "视频窗口", L::None, false},
    {32908, "&查看", "手动编程DRD屏幕", L::None, false},
    {32909, "&查看", "默认电机控制屏", L::None, false},
    {32816, "加工策略", "选择加工策略", L::None, false},
    {1272, "操作", "锁住", L::None, false},
    {32818, "操作", "解锁", L::None, false},
    {32906, "操作", "自动计算", L::None, false},
    {32817, "操作", "脱机控制", L::None, false},
    {32825, "操作", "持续时间", L::None, false},
    {32833, "操作", "VB脚本编辑", L::None, false},
    {32895, "操作", "编辑按钮脚本", L::Silent, false},
    {32907, "操作", "设置正常条件", L::None, false},
    {32910, "操作", "还原设置", L::None, true},
    {32896, "操作", "检查设置", L::None, false},
    {32911, "帮助", "帮助", L::None, false},
    {32826, "帮助", "CorvaneCNC中文控制软件", L::None, true},
    {32819, nullptr, "Macros", L::Refused, true},
    {32830, nullptr, "Bug report", L::None, true},
    {32900, nullptr, "ModBus configuration", L::None, false},
    {32801, nullptr, "G-code filter", L::None, false},
    {32827, nullptr, "Web page", L::None, false},
    {32894, nullptr, "Web page", L::None, false},
    {32813, nullptr, "", L::None, false},
    {32897, nullptr, "", L::None, false},
    {57600, nullptr, "", L::None, false},
};

// One item: its object name is its command id; choosing it runs the command.
QAction* AddMenuAction(QMenu* menu, int id, const QString& caption, const std::function<void(int)>& run)
{
    QAction* action = menu->addAction(caption);
    // The id in decimal, so the action for 556 is named "556" and can be found by that name.
    action->setObjectName(QString::number(id));
    // The lambda keeps its own copy of run, because the caller's function may be gone when the
    // item is chosen. With the action as context object, the connection ends when the action is
    // deleted.
    QObject::connect(action, &QAction::triggered, action, [run, id] { run(id); });
    return action;
}

// Where the popup of plug-in items sits: between the operations and help.
const char* const PluginPopup = "插件控制";

// Built on first use, so a hook can be registered from another file's static initialiser whatever
// order those run in. The three lists below rely on the same rule.
std::map<std::string, DialogHook>& Dialogs()
{
    static std::map<std::string, DialogHook> dialogs;
    return dialogs;
}

// A half-open range of command ids: First belongs to it, End does not. Nothing checks for overlap,
// so one id may lie in several ranges.
struct PluginRange
{
    int First;
    int End;
    std::function<void(int)> Notify;
};
std::vector<PluginRange>& PluginRanges()
{
    static std::vector<PluginRange> ranges;
    return ranges;
}
// Kept apart from the menu itself, since the bar is thrown away and rebuilt; this list is what a
// new menu takes its plug-in items from, in the order they were added.
std::vector<std::pair<int, QString>>& PluginItems()
{
    static std::vector<std::pair<int, QString>> items;
    return items;
}
// The list behind the "Config..." submenus. An entry's position becomes the number in its object
// names, PlugIn0 and PlugInConfig0 for the first.
std::vector<PluginConfigEntry>& PluginConfigs()
{
    static std::vector<PluginConfigEntry> entries;
    return entries;
}

// One plug-in in the plug-in popup, before `before` (null: at the end): a submenu under
// its name with its configuration.
void AddPluginConfigMenu(QMenu* plugins, size_t index, const PluginConfigEntry& entry,
                         QAction* before = nullptr)
{
    auto* sub = new QMenu(entry.Name, plugins);
    // SetPluginConfigEntries finds the submenus to replace by the "PlugIn" prefix, so the two must
    // change together.
    sub->setObjectName("PlugIn" + QString::number(index));
    plugins->insertMenu(before, sub);
    QAction* config = sub->addAction("Config...");
    config->setObjectName("PlugInConfig" + QString::number(index));
    // Configure is copied into the handler, which therefore stays valid when the entry list is
    // replaced or cleared while this menu is still shown.
    QObject::connect(config, &QAction::triggered, config,
                     [run = entry.Configure]
                     {
                         if (run) run();
                     });
}

// The dialog-open flag is set around a flagged command and cleared on every way out.
struct FlagWhileRunning
{
    MachineLink* machine;
    explicit FlagWhileRunning(MachineLink* m) : machine(m)
    {
        // A null machine makes the guard do nothing; Run passes null for commands whose table row
        // has no flag.
        if (machine) machine->SetDialogOpen(true);
    }
    ~FlagWhileRunning()
    {
        // The flag is a plain on/off, not a count: when a nested guard ends, the flag is off for
        // the outer one too, and the outer one then clears it once more.
        if (machine) machine->SetDialogOpen(false);
    }
    // A copy would clear the flag when it died, while the command was still running.
    FlagWhileRunning(const FlagWhileRunning&) = delete;
    FlagWhileRunning& operator=(const FlagWhileRunning&) = delete;
};

// Dialogs each command opens by name, for commands whose whole work is the dialog.
struct PlainDialog
{
    int Id;
    const char* Name;
};
// Reached only through Dispatch's default branch. An id that also has a switch case would never
// get here, so a command that gains follow-up work moves from this list to the switch.
const PlainDialog PlainDialogs[] = {
    {32820, "FixtureDlg"},   {32821, "ToolTableDialog"},
    {32899, "PlugInList"},   {32904, "SpindlePulley"},
    {32905, "SafeZ"},        {32822, "SpindleCal"},
    {32828, "MPGCalibrate"}, {32893, "FontSelect"},
    {32892, "Vexa3Video"},   {32816, "AddonDlg"},
    {32825, "Maintenance"},  {32819, "MacroDialog"},
    {32830, "BugReport"},    {32900, "ModBusConfigModal"},
    {32896, "CConfCheck"},   {32907, "SaveCurrentAsNormal"},
    {32833, "VBEditThread"}, {32811, "ToolPathConfig"},
    {32823, "ScrewMap"},     {32824, "Formulas"},
    {1272, "SetLock"},       {32818, "ReleaseLock"},
};
} // namespace

const char* MenuDialogName(int id)
{
    for (const auto& d : PlainDialogs)
        if (d.Id == id) return d.Name;
    return nullptr;
}

const std::vector<MenuItem>& MenuTable()
{
    return Table;
}

// Linear search; the first row with the id wins. The pointer stays valid for the life of the
// program because the table is const.
const MenuItem* FindMenuItem(int id)
{
    for (const auto& item : Table)
        if (item.Id == id) return &item;
    return nullptr;
}

// std::function tests false when empty, which is how a caller withdraws a dialog; erasing a name
// that was never registered does nothing.
void RegisterDialog(const std::string& name, DialogHook hook)
{
    if (hook)
        Dialogs()[name] = std::move(hook);
    else
        Dialogs().erase(name);
}

bool DialogRegistered(const std::string& name)
{
    return Dialogs().count(name) != 0;
}

// When the name is unknown, answer and result are left untouched, so callers give them starting
// values. Either pointer may be null if the caller has no use for it.
bool RunRegisteredDialog(const std::string& name, int* answer, std::string* result)
{
    auto it = Dialogs().find(name);
    if (it == Dialogs().end()) return false;
    // The hook always gets a real string to write to, even when the caller passed no result.
    std::string text;
    // Copy: the dialog may register or remove hooks while it runs.
    const DialogHook hook = it->second;
    const int a = hook(text);
    if (answer) *answer = a;
    if (result) *result = text;
    return true;
}

// Each call adds a range and replaces none: reserving the same range twice means two notifications
// for one chosen item.
void ReservePluginMenuRange(int first, int end, std::function<void(int id)> notify)
{
    PluginRanges().push_back({first, end, std::move(notify)});
}

void AddPluginMenuItem(int id, const QString& caption)
{
    PluginItems().emplace_back(id, caption);
    // The menu shown now gets the item at once; a menu built later takes it from the list.
    CMainFrame* frame = MainFrame();
    if (!frame) return;
    // The popup is found by its caption, which BuildMenuBar also gives it as object name. Items
    // added here go straight to the frame's OnCommand, not through the run function the bar was
    // built with.
    if (auto* plugins = frame->menuBar()->findChild<QMenu*>(QString::fromUtf8(PluginPopup)))
        AddMenuAction(plugins, id, caption, [frame](int chosen) { frame->OnCommand(chosen); });
}

void SetPluginConfigEntries(std::vector<PluginConfigEntry> entries)
{
    PluginConfigs() = std::move(entries);
    // The menu shown now lists them at once, before the items of the ranges.
    CMainFrame* frame = MainFrame();
    // Null when there is no frame yet or its bar has no plug-in popup; the entries then wait in
    // the list for BuildMenuBar.
    QMenu* plugins = frame ? frame->menuBar()->findChild<QMenu*>(QString::fromUtf8(PluginPopup)) : nullptr;
    if (!plugins) return;
    // Direct children only, and only those with the prefix: the plug-ins' own items are actions
    // rather than menus, so they stay.
    for (QMenu* old : plugins->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (old->objectName().startsWith("PlugIn"))
        {
            // deleteLater waits for the event loop, so the entry is taken off the popup now;
            // otherwise old and new submenus would be listed together until then.
            plugins->removeAction(old->menuAction());
            old->deleteLater();
        }
    // Taken after the old submenus are gone, so it is the first plug-in item. Inserting each
    // submenu before this same action keeps them in list order; with no items left it is null and
    // they are appended.
    QAction* first = plugins->actions().isEmpty() ? nullptr : plugins->actions().front();
    for (size_t i = 0; i < PluginConfigs().size(); ++i)
        AddPluginConfigMenu(plugins, i, PluginConfigs()[i], first);
}

// Empties the lists only. A menu already shown keeps its items until it is rebuilt, and choosing
// one of them then reaches no range.
void ClearPluginMenus()
{
    PluginRanges().clear();
    PluginItems().clear();
    PluginConfigs().clear();
}

// With ranges [6000, 6010) and [6010, 6020), id 6009 reaches the first and 6010 the second. The
// walk goes on after a match, so overlapping ranges are all told. A range with an empty function
// is passed over and not counted.
int RoutePluginMenuCommand(int id)
{
    int reached = 0;
    // A plug-in's Notify may reserve or clear ranges: walk a copy.
    const std::vector<PluginRange> ranges = PluginRanges();
    for (const auto& r : ranges)
        if (id >= r.First && id < r.End && r.Notify)
        {
            r.Notify(id);
            ++reached;
        }
    return reached;
}

void ClearMenuBar(QMenuBar& bar)
{
    bar.clear();
    // The popups go with their items; a handler still running in one finishes first.
    for (QMenu* old : bar.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
    {
        // Detached at once, because deletion is deferred: a search of the bar by object name must
        // find the new plug-in popup and not the old one of the same name.
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void BuildMenuBar(QMenuBar& bar, const std::function<void(int)>& run, bool offerDxfImport)
{
    // A fresh menu every time.
    ClearMenuBar(bar);
    // Keyed by caption, so rows with the same Popup text share one popup even if they are not
    // neighbours in the table. Popups stand on the bar in the order their first item is met.
    std::map<std::string, QMenu*> popups;
    auto popupFor = [&](const char* caption)
    {
        // operator[] inserts a null pointer for a new caption, and the reference lets the new menu
        // be stored straight into the map.
        QMenu*& menu = popups[caption];
        if (!menu)
        {
            menu = bar.addMenu(QString::fromUtf8(caption));
            menu->setObjectName(QString::fromUtf8(caption));
        }
        return menu;
    };
    auto addItem = [&](QMenu* menu, int id, const QString& caption)
    { return AddMenuAction(menu, id, caption, run); };
    for (const auto& item : Table)
    {
        // Commands without a popup have no menu item; the test must come first, since std::string
        // cannot be built from a null pointer.
        if (!item.Popup) continue;
        // The plug-in popup stands before help (made with help's first item).
        if (std::string(item.Popup) == "帮助" && popups.count(item.Popup) == 0)
        {
            // Made even when there are no plug-ins, so that items and entries added later find a
            // popup to go into. Configuration submenus come first, then the items.
            QMenu* plugins = popupFor(PluginPopup);
            for (size_t i = 0; i < PluginConfigs().size(); ++i)
                AddPluginConfigMenu(plugins, i, PluginConfigs()[i]);
            for (const auto& [id, caption] : PluginItems())
                addItem(plugins, id, caption);
        }
        if (item.Id == IdDxfImport && !offerDxfImport) continue;
        QAction* action = addItem(popupFor(item.Popup), item.Id, QString::fromUtf8(item.Caption));
        // Only makes the two items able to carry a mark; no state is set here. Checked gives the
        // state from the view and the engine.
        if (item.Id == IdAutoCalcs || item.Id == IdOffline) action->setCheckable(true);
    }
}

// Choice 4 means 65 kHz: 5 / 65000 = 0.000076923 s. Choices 1 to 6 index the array directly; 0,
// negative numbers and anything above 6 fall back to the first entry, 5 / 25000 = 0.0002 s.
double CycleTimeForPulseSpeed(int pulseSpeed)
{
    // Five kernel periods at 25 (any other choice), 35, 45, 60, 65, 75 and 100 kHz.
    constexpr double seconds[] = {0.0002,      0.000142857, 0.000111111, 0.00008333,
                                  0.000076923, 0.000066667, 0.00005};
    return pulseSpeed >= 1 && pulseSpeed <= 6 ? seconds[pulseSpeed] : seconds[0];
}

// The driver counts spindle velocity in steps per kernel period times 2048.
SpindleDriverValues SpindleValuesFromTuning(double steps, double acc, double vel, double kernelHz)
{
    SpindleDriverValues v;
    // Written as a negated comparison so that a NaN frequency is turned away along with zero and
    // negative ones. The caller then gets all zeros.
    if (!(kernelHz > 0.0) || !std::isfinite(steps) || !std::isfinite(acc) || !std::isfinite(vel)) return v;
    v.MaxVelocity = vel;
    v.AccelerationWord = platform::SaturatedCast<int32_t>(std::trunc(steps / kernelHz * acc * 2048.0));
    v.VelocityFactor = platform::SaturatedCast<int32_t>(std::trunc(steps / kernelHz * (kernelHz * 2048.0)));
    const double driver = std::trunc(double(v.VelocityFactor) * vel);
    // Converting a double outside the int64_t range is undefined, and a large vel can push the
    // product that far or to infinity. The bound lies just under the type's limit of about
    // 9.22e18; beyond it the value becomes 0.
    v.DriverMaxVelocity = std::fabs(driver) < 9.0e18 ? int64_t(driver) : 0;
    return v;
}

// Keeps references, so the frame and the view must outlive this object. Engine stays null until
// the owner sets it.
MenuCommands::MenuCommands(CMainFrame& frame, CVexa4View& view) : frame_(frame), view_(view) {}

// Reads the same values that Dispatch toggles, so mark and behaviour cannot drift apart. Without
// an engine the offline mark is off.
bool MenuCommands::Checked(int id) const
{
    if (id == IdAutoCalcs) return view_.AutoCalcs;
    if (id == IdOffline) return Engine && Engine->Block.ToolPathOffline != 0;
    return false;
}

// True means the id is known, not that anything was done: a command held back by the lock also
// answers true.
bool MenuCommands::Run(int id)
{
    const MenuItem* item = FindMenuItem(id);
    if (!item) return false;
    MachineLink& m = view_.Machine();
    if (view_.Locked && item->Lock == LockRule::Refused)
    {
        m.SetStatus(platform::Messages().Text(MessageLocked));
        return true;
    }
    if (view_.Locked && item->Lock == LockRule::Silent) return true;
    // Set up only after the lock tests, so a command that is held back never touches the flag. The
    // guard lasts until Dispatch returns, by whichever of its returns.
    FlagWhileRunning flag(item->Flag ? &m : nullptr);
    Dispatch(id);
    return true;
}

void MenuCommands::Missing(const char* what, const std::string& name)
{
    view_.Machine().SetStatus(std::string(what) + " is not available yet: the " + name +
                              " dialog is not part of this version.");
}

void MenuCommands::NeedsEngine(const char* what)
{
    view_.Machine().SetStatus(std::string(what) + " needs the machine engine, which is not running.");
}

// True means the dialog ran, whatever the answer. Callers that only test this result do their
// follow-up work after Cancel as well; one that must tell the two apart reads answer.
bool MenuCommands::OpenDialog(const std::string& name, const char* what, int* answer, std::string* result)
{
    if (RunRegisteredDialog(name, answer, result)) return true;
    Missing(what, name);
    return false;
}

void MenuCommands::Dispatch(int id)
{
    MachineLink& m = view_.Machine();
    switch (id)
    {
    case IdLoadGCode:
        if (Engine)
            Engine->LoadFileDialog();
        else
            NeedsEngine("Loading a G-code file");
        return;
    case IdRecentFiles:
        if (Engine)
            Engine->LoadRecentFile();
        else
            NeedsEngine("The recent files");
        return;
    case IdCloseFile:
        m.CloseFile(); // refused by the engine while a program runs
        return;
    case IdExit:
        // Queued, so the window closes from the event loop after this command has returned and not
        // underneath the menu handler that called it.
        QMetaObject::invokeMethod(&frame_, &QWidget::close, Qt::QueuedConnection);
        return;
    case IdUnits:
        platform::MessageBox(
            " Do NOT use this to change between Metric and English GCode. This is for setting "
            "the Units used for motor tuning.",
            "", platform::MB_OK);
        // The dialog hands nothing back here; its choice is read from the "Units" setting, with 0
        // as the default.
        if (OpenDialog("UnitsDlg", "The units setting"))
            view_.Units = int(platform::LeadingInt(m.Setting("Units", "0")));
        return;
    case IdPortsAndPins:
        PortsAndPins();
        return;
    case IdMotorTuning:
        MotorTuning();
        return;
    case IdGeneralConfig:
        GeneralConfig();
        return;
    case IdHotKeys:
        HotKeys();
        return;
    case IdHomingLimits:
        if (OpenDialog("AxisMotor", "Homing and limits") && Engine) Engine->RescaleForUnits();
        return;
    case IdSlaveAxes:
        if (OpenDialog("SlaveAxisDialog", "Slave axes") && Engine) Engine->LoadIoConfig();
        return;
    case IdBacklash:
        if (OpenDialog("BacklashDlg", "Backlash") && Engine)
        {
            // The flag is raised again for the reload after the dialog, and goes down when this
            // block ends.
            FlagWhileRunning again(&m);
            Engine->LoadBacklashSettings();
        }
        return;
    case IdLoadScreen:
        LoadScreenFromDialog();
        return;
    case IdSaveScreen:
        SaveScreen();
        return;
    case IdRegenerate:
        if (Engine)
            Engine->RegenerateToolPath();
        else
            NeedsEngine("Regenerating the tool path");
        return;
    case IdDefaultScreen:
        // The old controls go and offline is switched off before the default set is loaded.
        // Compare the next case, which has to undo its offline change if loading fails.
        view_.ClearScreenControls();
        if (Engine) Engine->Block.ToolPathOffline = 0;
        view_.LoadScreenSet("default");
        return;
    case IdFlashScreen:
    {
        // The DRO movie runs the machine offline; where it cannot be shown, the offline
        // flag (which changes the DROs) stays as it was.
        const uint8_t offlineBefore = Engine ? Engine->Block.ToolPathOffline : 0;
        if (Engine) Engine->Block.ToolPathOffline = 1;
        if (!view_.LoadScreenSet(view_.ProgramFolder() + "/DRO.swf") && Engine)
            Engine->Block.ToolPathOffline = offlineBefore;
        return;
    }
    case IdAutoCalcs:
        view_.AutoCalcs = !view_.AutoCalcs;
        // Stored with the settings, unlike the offline toggle below, which lives only in the
        // engine's block.
        m.WriteSetting("AutoCalcs", view_.AutoCalcs ? "1" : "0");
        return;
    case IdOffline:
        if (Engine)
            Engine->Block.ToolPathOffline = Engine->Block.ToolPathOffline ? 0 : 1;
        else
            NeedsEngine("Offline control");
        return;
    case 32895:
        // Only switched on here; choosing the item again does not switch it off.
        view_.Context().Buttons.ScriptEditMode = true;
        return;
    case IdResetDevice:
        if (Engine)
        {
            Engine->Profile.WriteInt("Control", "Default", 0);
            Engine->Profile.WriteInt("Preferences", "Syskey1", 0);
        }
        platform::MessageBox(
            " You will be asked on next startup what device to use..if plugins are available.", "",
            platform::MB_OK);
        return;
    case IdAbout:
        OpenDialog("AboutBox", "The about box");
        return;
    case IdHelpTexts:
        OpenDialog("HelpTexts", "The help texts");
        return;
    case IdRestore:
        RestoreSettings();
        return;
    case IdOpenCam:
        OpenCamProgram();
        return;
    case IdFilter:
        RunFilterProgram("Vexa1Filter.exe");
        return;
    case IdDxfImport:
        RunFilterProgram("OSTRILO.EXE");
        return;
    case 32827:
    case 32894:
    {
        std::string error;
        // Id 32827 opens WebPages[0] and 32894 opens WebPages[1]. The address is a separate
        // argument to xdg-open, the desktop's opener.
        if (!platform::StartProgram({"xdg-open", WebPages[id == 32827 ? 0 : 1]}, "", &error))
            m.SetStatus("The web page could not be opened: " + error);
        return;
    }
    case 32829:
        ModbusWindow();
        return;
    case 32831:
        SerialMonitorWindow();
        return;
    // Known ids with nothing to do. Listing them keeps them out of the dialog search below, and
    // Run still reports them as handled.
    case 32813:
    case 32897:
    case 57600:
        return;
    default:
        break;
    }
    for (const auto& d : PlainDialogs)
        if (d.Id == id)
        {
            const MenuItem* item = FindMenuItem(id);
            // A missing dialog is named on the status line by the item's caption in quotes; a
            // command without a menu item has no caption the operator has seen, so a general
            // phrase stands in.
            const std::string what =
                item && item->Popup ? std::string("\"") + item->Caption + "\"" : "This command";
            // The view is repainted only after the tool table's dialog, id 32821.
            if (OpenDialog(d.Name, what.c_str()) && id == 32821) view_.update();
            return;
        }
}

void MenuCommands::PortsAndPins()
{
    int answer = 0;
    if (!OpenDialog("PortsAndPins", "The Ports & Pins configuration", &answer)) return;
    MachineLink& m = view_.Machine();
    // Cancel too: the pages may have written the profile already.
    m.WriteSetting("Configured", "1");
    if (Engine)
    {
        // The engine's own WatchDog value is put back into the shared block before the I/O
        // configuration is loaded again.
        Engine->Block.WatchDog = Engine->WatchDog;
        Engine->LoadIoConfig();
    }
    // Lowered before the plug-ins are told, so their Notify runs with the flag off; the guard in
    // Run clears it once more on return.
    m.SetDialogOpen(false);
    // Count is also held to MaxSlots, so the walk stays inside the slot array. Slots without a
    // Notify are skipped.
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(11);
}

void MenuCommands::MotorTuning()
{
    // Done before the dialog opens, and so also when it turns out not to be registered. A planner
    // that is not paused is left alone.
    if (Engine && Engine->Planner.IsPaused()) Engine->Planner.Abort();
    if (!OpenDialog("MotorTuning", "Motor tuning")) return;
    MachineLink& m = view_.Machine();
    // Raised again in case the dialog lowered it, so that the reload below runs with the flag on.
    m.SetDialogOpen(true);
    if (Engine)
    {
        Engine->LoadMotorSettings();
        // Axes 0 to 5 load their own tuning; the spindle, index 6, is worked out separately below.
        for (int axis = 0; axis < 6; ++axis)
            Engine->LoadMotorTuning(axis);
        const auto number = [&](const char* key)
        {
            double v = 100.0;
            platform::ParseDouble(m.Setting(key, "100.0"), v);
            return v;
        };
        const SpindleDriverValues s = SpindleValuesFromTuning(number("Steps6"), number("Acc6"),
                                                              number("Vel6"), Engine->KernelFrequency);
        // The driver maximum is 64 bits wide and this field 32: a factor of 6400000 at vel 1000
        // gives 6400000000, past the 2147483647 that fits, hence the saturating cast. Unusable
        // tuning numbers arrive here as zeros.
        Engine->Block.Axes[6].VelocityLimit = platform::SaturatedCast<int32_t>(double(s.DriverMaxVelocity));
        Engine->Block.Axes[6].Acceleration = s.AccelerationWord;
        LastSpindleValues = s;
    }
    m.SetDialogOpen(false);
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(6);
}

void MenuCommands::GeneralConfig()
{
    if (!OpenDialog("LogicControl", "The general configuration")) return;
    MachineLink& m = view_.Machine();
    if (Engine)
    {
        Engine->LoadToolPathColours();
        // One value goes to both the engine's normal cycle time and the planner, so the two agree.
        // It comes from the engine's PulseSpeed, not from the profile text.
        const double cycle = CycleTimeForPulseSpeed(Engine->PulseSpeed);
        Engine->NormalCycleTime = cycle;
        Engine->Planner.SetCycleTime(cycle);
        m.SetDialogOpen(false);
        // Any text other than exactly "0" counts as on.
        Engine->Block.Axes[0].SlaveHome = m.Setting("SlaveHome", "0") != "0" ? 1 : 0;
        // Asked for last, once the new cycle time and SlaveHome are in place.
        Engine->Block.ResyncRequest = 1;
    }
    m.SetDialogOpen(false);
    view_.update();
}

void MenuCommands::HotKeys()
{
    if (!OpenDialog("HotKeysDialog", "The system hot keys")) return;
    if (!Engine) return;
    // Twelve keys, two to an axis: i / 2 gives axis 0 for keys 0 and 1, up to axis 5 for keys 10
    // and 11. A key missing from the profile reads as 999.
    for (int i = 0; i < 12; ++i)
    {
        Engine->LoadMotorTuning(i / 2);
        Engine->AxisKeys[i] = Engine->Profile.GetInt("Preferences", "AxisKeys" + std::to_string(i), 999);
    }
    // The driver-block byte that loading the I/O configuration clears after the jog keys.
    Engine->Block.Reserved2804A = 0;
}

// These requests do not pass through Run, so the table's lock rule and flag do not apply; Help
// raises the flag itself. True says the offset is known, even if the dialog was missing.
bool MenuCommands::ViewMessage(int offset)
{
    switch (offset)
    {
    case ViewMessageVideo:
        OpenDialog("Vexa3Video", "The video window");
        return true;
    case ViewMessageHelp:
        Help();
        return true;
    case ViewMessageNothing:
        return true;
    default:
        return false;
    }
}

// Help: the help dialog on a mill; on a lathe the turning notes in the text editor,
// which runs on its own.
void MenuCommands::Help()
{
    MachineLink& m = view_.Machine();
    FlagWhileRunning flag(&m);
    if (m.MillMode())
    {
        OpenDialog("DoHelp", "Help");
        return;
    }
    const std::string folder = view_.ProgramFolder().toStdString();
    std::string file = platform::FindFileNoCase(platform::JoinPath(folder, "VexaTurn.txt"));
    // With no match in any letter case, the editor is still started, on the plain path.
    if (file.empty()) file = platform::JoinPath(folder, "VexaTurn.txt");
    std::vector<std::string> argv = platform::EditorCommand(m.Setting("Editor", ""));
    // The editor command may be several words; the file goes last as an argument of its own, so
    // spaces in the path do no harm.
    argv.push_back(file);
    std::string error;
    if (!platform::StartProgram(argv, folder, &error))
        m.SetStatus("The text editor could not be started: " + error);
}

// The Modbus and serial windows belong to their threads: without the thread there is
// nothing to show, and the operator is told where to switch it on.
void MenuCommands::ModbusWindow()
{
    // The engine test must come first, since the others read through the pointer. Both the setting
    // and the started polling are needed.
    if (!Engine || !Engine->ModBusOn || !Engine->IoImages.PollStarted)
    {
        platform::MessageBox(" ModBus not enabled. Enable in Ports&Pins and restart program.", "",
                             platform::MB_OK);
        return;
    }
    OpenDialog(Engine->ModPlug ? "ModBusConfig" : "ModBusStatus", "The Modbus window");
}

void MenuCommands::SerialMonitorWindow()
{
    if (!Engine || !Engine->Threads.SerialMonitor)
    {
        platform::MessageBox(" Serial not enabled. Enable in Ports&Pins and restart program.", "",
                             platform::MB_OK);
        return;
    }
    OpenDialog("SerialMonitor", "The serial monitor");
}

void MenuCommands::LoadScreenFromDialog()
{
    view_.LoadScreenSet("dialog");
}

void MenuCommands::SaveScreen()
{
    view_.SaveScreenSetCommand();
}

// The profile is replaced by a backup; the program then ends without writing over it.
void MenuCommands::RestoreSettings()
{
    std::string backup;
    int answer = 0;
    // Goes on only for OK with a backup named. Cancel, a missing dialog or an empty name leaves
    // profile and program as they were.
    if (!OpenDialog("RestoreProfile", "Restoring settings", &answer, &backup) || answer != 1 ||
        backup.empty())
        return;
    const std::string folder = view_.ProgramFolder().toStdString();
    const std::string target = platform::JoinPath(folder, ::ProfileName + ".xml");
    const std::string source = platform::JoinPath(platform::JoinPath(folder, "xmlbackups"), backup);
    // Must come before the copy: a save after it would write the running settings over the
    // restored file.
    if (Engine) Engine->Profile.Save();
    std::string bytes;
    // The write is tried only if the read succeeded, so an unreadable backup does not empty the
    // profile.
    if (!platform::ReadFileWhole(source, bytes) || !platform::WriteFileWhole(target, bytes))
        platform::MessageBox("Error restoring file.", "", platform::MB_OK);
    if (Engine) Engine->StopDriverTimer();
    platform::MessageBox("Program Shutting Down. Restart for changes to take effect.", "", platform::MB_OK);
    // Marks the profile on disk as the one to keep; it has to be set before the window closes, as
    // the close is only queued below.
    if (Engine) Engine->ProfileRestored = 1;
    // The operator has chosen to end: no "End Session?" over a stopped driver.
    frame_.ExitConfirmed = true;
    QMetaObject::invokeMethod(&frame_, &QWidget::close, Qt::QueuedConnection);
}

namespace
{
// A program of the program folder, found whatever the case of its name, with or
// without ".exe". Empty when there is none.
std::string FindProgram(const std::string& folder, const std::string& name)
{
    std::string found = platform::FindFileNoCase(platform::JoinPath(folder, name));
    if (!found.empty() && platform::FileExists(found)) return found;
    // Second try without the extension: "Wendrix.exe" is then looked for as "Wendrix". Only the
    // part after the last dot is dropped, and a name without a dot gets no second try.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    found = platform::FindFileNoCase(platform::JoinPath(folder, name.substr(0, dot)));
    return !found.empty() && platform::FileExists(found) ? found : std::string();
}

// The first line of "LastFile.txt", without its line end; empty when there is none.
std::string LastFileLine(const std::string& folder)
{
    std::string bytes;
    if (!platform::ReadFileWhole(platform::FindFileNoCase(platform::JoinPath(folder, "LastFile.txt")), bytes))
        return {};
    // A file without a line end is taken whole, as find then gives npos. "part.tap \r\nold.tap"
    // gives "part.tap": the carriage return and trailing spaces are dropped too.
    std::string line = bytes.substr(0, bytes.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// True once the program has ended by itself, whatever its exit code; false when it did not start
// within ten seconds or the operator cancelled it.
bool WaitForProgram(const std::string& path, const std::string& folder, MachineLink& m)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.setProgram(QString::fromStdString(path));
    process.start();
    if (!process.waitForStarted(10000))
    {
        m.SetStatus(path + " could not be started: " + process.errorString().toStdString());
        return false;
    }
    // The box stands while the program runs; Cancel ends the program.
    QMessageBox box(QMessageBox::Information, "Corvane",
                    "Waiting for " + QFileInfo(QString::fromStdString(path)).fileName() + " to finish...",
                    QMessageBox::Cancel);
    box.setObjectName("WaitForProgram");
    // Closes the box when the program ends. The code 0 differs from QMessageBox::Cancel, which is
    // how the test below tells the two endings apart.
    QObject::connect(&process, &QProcess::finished, &box, [&box] { box.done(0); });
    // The first state test covers a program that ended before the signal was connected: the box
    // would have nothing left to close it. The second covers Cancel pressed just as the program
    // finished, which counts as finished.
    if (process.state() != QProcess::NotRunning && box.exec() == QMessageBox::Cancel &&
        process.state() != QProcess::NotRunning)
    {
        process.kill();
        // Waits for the killed program, up to five seconds, because a QProcess should not be
        // destroyed while its program still runs.
        process.waitForFinished(5000);
        m.SetStatus(path + " was ended before it finished.");
        return false;
    }
    return true;
}
} // namespace

void MenuCommands::RunFilterProgram(const char* name)
{
    MachineLink& m = view_.Machine();
    const std::string folder = view_.ProgramFolder().toStdString();
    const std::string program = FindProgram(folder, name);
    // Checked before the driver is touched, so a missing program leaves the machine running as it
    // was.
    if (program.empty())
    {
        m.SetStatus(std::string(name) + " was not found in the program folder.");
        return;
    }
    // Stop and restart belong together: the wait's result is not looked at, so the driver starts
    // again after a failed start or a cancel too. A return placed between them would leave it
    // stopped.
    if (Engine) Engine->StopDriverTimer();
    if (RunAndWait)
        RunAndWait(program);
    else
        WaitForProgram(program, folder, m);
    if (Engine) Engine->StartAfterPrep();
    // The screen set is read again, whatever the program did.
    if (!view_.CurrentScreenFile.isEmpty()) view_.LoadScreenSet(view_.CurrentScreenFile);
    // Loaded last, after the engine is running and the screen set is back. An empty or missing
    // "LastFile.txt" loads nothing.
    const std::string produced = LastFileLine(folder);
    if (!produced.empty()) m.LoadFile(produced);
}

void MenuCommands::OpenCamProgram()
{
    MachineLink& m = view_.Machine();
    const std::string folder = view_.ProgramFolder().toStdString();
    const std::string program = FindProgram(folder, "Wendrix.exe");
    if (program.empty())
        platform::MessageBox("Wendrix not found. The CAM program is an option package: install it into the "
                             "program folder " +
                                 folder + " to open it from here.",
                             "Option Package missing!", platform::MB_OK);
    // Zero only until the end of this method, where the engine's value is put back. There is no
    // return in between, and one added there would leave it at zero. The CAM program is started
    // but not waited for, so it may still be running when the value returns.
    if (Engine) Engine->Block.WatchDog = 0;
    if (!program.empty())
    {
        std::string error;
        if (!platform::StartProgram({program}, folder, &error))
            m.SetStatus("Wendrix could not be started: " + error);
    }
    // The G-code lists start again from the top.
    m.SetDROValue(0.0, 816);
    if (Engine) Engine->Block.WatchDog = Engine->WatchDog;
}

} // namespace corvane
