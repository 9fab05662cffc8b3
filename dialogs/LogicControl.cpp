/*
 * Builds the general options page over the engine's live settings and handles two kinds of change:
 * those that act at the click and those that wait for OK. AddCheck, AddEdit and AddRadio record
 * each control with its opening value, which Unstored later compares. Before a click acts,
 * BeforeClick registers how to undo it in atOnce_; storing the page keeps those changes, and
 * leaving without storing takes them back. StoreOptions checks the limited numbers first and then
 * applies the waiting controls, with the Store value of each deciding whether its profile key is
 * written as well. RunLogicConfig runs the page and refreshes what the engine derives from it.
 */
#include "dialogs/LogicControl.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace config
{

// A Store::Click box sets the engine and the profile when clicked; other boxes are just recorded
// here and applied by StoreOptions. Both key and set may be null: without a key nothing goes to
// the profile, and without set nothing goes to the engine. The parent must already have a layout.
QAbstractButton* LogicControl::AddCheck(QWidget* parent, int id, const char* caption, const char* key,
                                        Store store, bool value, std::function<void(bool)> set)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::number(id));
    box->setChecked(value);
    parent->layout()->addWidget(box);
    checks_.push_back({box, key, store, set, value});
    if (store == Store::Click)
        connect(box, &QCheckBox::clicked, this,
                [this, id, box, key, set, value]
                {
                    // Must come before the two lines that act, because BeforeClick reads the key's
                    // old text from the profile as it is called.
                    BeforeClick(std::to_string(id), key,
                                [set, value]
                                {
                                    // The value is the one from opening, not from just before this
                                    // click, so the undo is right however often the box was
                                    // clicked.
                                    if (set) set(value);
                                });
                    if (set) set(box->isChecked());
                    if (key) engine_.Profile.WriteInt(Prefs, key, box->isChecked() ? 1 : 0);
                });
    return box;
}

// The edit is applied by StoreOptions, not while typing. Limits, where given, are guarded as the
// edit is used and checked again at OK. A null set means StoreOptions reads the edit itself, as it
// does for the look-ahead and the shuttle time.
QLineEdit* LogicControl::AddEdit(QWidget* parent, int id, const char* caption, const char* key, Store store,
                                 const QString& value, std::function<void(const QString&)> set,
                                 std::optional<EngineSetting> limits)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(caption, row));
    auto* edit = new QLineEdit(value, row);
    edit->setObjectName(QString::number(id));
    l->addWidget(edit);
    parent->layout()->addWidget(row);
    const QString name = QString(caption).trimmed();
    edits_.push_back({edit, key, store, set, limits, name, value});
    // A refused entry falls back to the opening text, which is copied into the function.
    if (limits) GuardEdit(edit, *limits, name, windowTitle(), [value] { return value; });
    return edit;
}

// The clicked signal comes from the operator and not from setChecked, so ticking the opening
// choice here changes nothing in the engine. Clicking a radio that is already ticked does run the
// function again.
QRadioButton* LogicControl::AddRadio(QWidget* parent, int id, const char* caption, bool checked,
                                     std::function<void()> clicked)
{
    auto* radio = new QRadioButton(caption, parent);
    radio->setObjectName(QString::number(id));
    radio->setChecked(checked);
    parent->layout()->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, clicked);
    radios_.emplace_back(radio, checked);
    return radio;
}

// Registers the undo of a change about to be made, so it must be called before the change. The
// key's text is read now and held by value until the undo runs. A null key limits the undo to
// putBack. Choices that undo together pass the same name, as the three tool-change radios do.
void LogicControl::BeforeClick(const std::string& what, const char* key, std::function<void()> putBack)
{
    atOnce_.Before(
        what,
        [this, key, putBack, keyText = key ? engine_.Profile.GetString(Prefs, key, "") : std::string()]
        {
            if (putBack) putBack();
            if (key) engine_.Profile.WriteString(Prefs, key, keyText);
        });
}

// Fills the page mostly from the engine's present state, with a few controls opened from the
// profile. Many of the functions made here hold references to engine fields, so the engine must
// outlive the dialog.
LogicControl::LogicControl(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("一般逻辑配置");
    // The groups stand in three columns, as wide as a 1024 x 768 screen takes with room to
    // spare; the rest of the page scrolls down, never sideways.
    resize(900, 680);
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    InterpSetup& s = e.Setup;
    XmlProfile& p = e.Profile;

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* columns = new QGridLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    int groupCount = 0;
    // Groups fill the grid row by row, three to a row: the fourth (groupCount 3) starts row 1 in
    // column 0.
    auto group = [&](const char* title)
    {
        auto* g = new QGroupBox(title, body);
        // The layout installs itself on the group; the Add functions rely on finding it through
        // parent->layout().
        new QVBoxLayout(g);
        columns->addWidget(g, groupCount / 3, groupCount % 3);
        ++groupCount;
        return g;
    };
    // The returned function captures the engine's own field by reference, so it can be called long
    // after this helper has returned.
    const auto flag = [](bool& field) { return [&field](bool on) { field = on; }; };
    // Needed beside flag because the interpreter and driver fields are bytes, which a bool
    // reference cannot bind to.
    const auto byteFlag = [](uint8_t& field) { return [&field](bool on) { field = on ? 1 : 0; }; };

    // G20/G21, tool change, rotary axes.
    QGroupBox* g = group("G20,G21 控制");
    AddCheck(g, 397, "锁住 DRO, 设置单位", "DROLOCK", Store::Click, e.DroLock, flag(e.DroLock));
    g = group("换刀");
    // The choice the machine follows now. "IGNORETOOL" keeps the engine's meaning, which
    // stored profiles rely on: 0 ignores tool changes, 1 stops the spindle and waits.
    const int toolChoice = e.AutoTool ? 2 : e.IgnoreToolChange ? 0 : 1;
    // Both flags are captured as they stood at opening and go back together, since one choice is
    // spread over the two. Choice 2 writes "IGNORETOOL" as 1, clears IgnoreToolChange and sets
    // AutoTool; choice 1 writes the same 1 but leaves AutoTool off.
    const auto toolChange = [this, ignore = e.IgnoreToolChange, automatic = e.AutoTool](int choice)
    {
        BeforeClick("tool change", "IGNORETOOL",
                    [this, ignore, automatic]
                    {
                        engine_.IgnoreToolChange = ignore;
                        engine_.AutoTool = automatic;
                    });
        engine_.Profile.WriteInt(Prefs, "IGNORETOOL", choice == 0 ? 0 : 1);
        engine_.IgnoreToolChange = choice == 0;
        engine_.AutoTool = choice == 2;
    };
    auto* toolGroup = new QButtonGroup(this);
    const char* toolCaptions[3] = {"忽略换刀", "停止主轴. 等待循环开始", "自动换刀"};
    const int toolIds[3] = {407, 408, 606};
    for (int i = 0; i < 3; ++i)
        toolGroup->addButton(
            AddRadio(g, toolIds[i], toolCaptions[i], toolChoice == i, [toolChange, i] { toolChange(i); }));
    g = group("分度盘选项");
    const char* rotary[3] = {"A 轴的分度头", "B-轴的分度头", "C-轴的分度头"};
    const char* rotaryKeys[3] = {"AAngular", "BAngular", "CAngular"};
    for (int i = 0; i < 3; ++i)
    {
        QAbstractButton* box = AddCheck(g, 429 + i, rotary[i], rotaryKeys[i], Store::Ok, e.AngularAxis[i],
                                        flag(e.AngularAxis[i]));
        // These boxes are stored at OK but the engine follows them at the click already. The
        // profile is untouched until then, so the undo has no key and restores just the engine's
        // flag.
        connect(box, &QCheckBox::clicked, this,
                [this, i, was = e.AngularAxis[i]](bool on)
                {
                    BeforeClick("angular " + std::to_string(i), nullptr,
                                [this, i, was] { engine_.AngularAxis[i] = was; });
                    engine_.AngularAxis[i] = on;
                });
    }
    g->layout()->addWidget(new QLabel("直线运动则不选", g));

    // Program end.
    g = group("Pgm End or M30 or Rewind");
    AddCheck(g, 449, "关掉所有输出", "AutoTurnOff", Store::Click, e.AutoTurnOff, flag(e.AutoTurnOff));
    AddCheck(g, 450, "紧急停止系统", "AutoEStop", Store::Click, e.AutoEStop, flag(e.AutoEStop));
    AddCheck(g, 575, "执行G92.1", "G92Off", Store::Click, s.ShiftOffAtEnd, byteFlag(s.ShiftOffAtEnd));
    AddCheck(g, 580, "清除刀具偏移量", "ToolOffsetOff", Store::Click, s.LengthOffAtEnd,
             byteFlag(s.LengthOffAtEnd));
    AddCheck(g, 581, "半径补偿关闭", "RadiusCompOff", Store::Click, s.CompOffAtEnd, byteFlag(s.CompOffAtEnd));
    AddCheck(g, 1249, "关停主轴", "M30SpinOff", Store::OkEngine, e.M30SpinOff, flag(e.M30SpinOff));
    g = group("M01 控制");
    AddCheck(g, 454, "M1 命令停止", "OptStop", Store::Click, s.OptStop, byteFlag(s.OptStop));

    // Serial output and program safety.
    g = group(" 串行输出");
    // Store::OkEngine settings reach the engine at OK, and this page does not write their keys to
    // the profile.
    AddEdit(
        g, 577, "通讯端口 #", "ComPort", Store::OkEngine, QString::number(e.ComPort),
        [this](const QString& t) { engine_.ComPort = IntFromText(t); }, SettingLimits("ComPort"));
    AddEdit(
        g, 578, "波特率", "BaudRate", Store::OkEngine, QString::number(e.BaudRate),
        [this](const QString& t) { engine_.BaudRate = IntFromText(t); }, SettingLimits("BaudRate"));
    auto* serialGroup = new QButtonGroup(this);
    // The two serial radios do nothing when clicked; StoreOptions looks at the 7-bit one and
    // stores 1 or 0.
    QRadioButton* eightBit = AddRadio(g, 735, "8-Bit 1 Stop", e.SerialType == 0, [] {});
    QRadioButton* sevenBit = AddRadio(g, 1252, "7 Bit 2-Stop", e.SerialType == 1, [] {});
    serialGroup->addButton(eightBit);
    serialGroup->addButton(sevenBit);
    g = group("程序安全");
    AddCheck(g, 455, "程序安全锁定", "ProgramSafe", Store::Click, s.ProgramSafe, byteFlag(s.ProgramSafe));
    g->layout()->addWidget(new QLabel("程序关闭 当外部输入# 1激活", g));

    // Editor.
    g = group("Editor");
    g->layout()->addWidget(new QLabel("G 代码编辑", g));
    editor_ = new QLineEdit(QString::fromStdString(p.GetString(Prefs, "Editor", "")), g);
    editor_->setObjectName("463");
    g->layout()->addWidget(editor_);
    auto* browse = new QPushButton(" 浏览", g);
    browse->setObjectName("462");
    browse->setAutoDefault(false);
    g->layout()->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, &LogicControl::OnBrowse);
    ChooseEditor = [this](const QString& start)
    {
        QFileDialog chooser(this, "G 代码编辑", start);
        chooser.setFileMode(QFileDialog::ExistingFile);
        // AllDirs keeps folders listed so the operator can move through them, while files are
        // narrowed to executables.
        chooser.setFilter(QDir::Files | QDir::Executable | QDir::AllDirs | QDir::NoDotAndDotDot);
        return chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()
                   ? chooser.selectedFiles()[0]
                   : QString();
    };

    // Start-up modals: set in the interpreter and written at the click; taken back to the
    // interpreter's modes at open.
    const auto modal = [this, path = s.PathMode, distance = s.Incremental, arcs = s.ArcIncremental,
                        plane = s.Plane](const char* key, int value, std::function<void()> apply)
    {
        // Every modal radio carries all four modes from opening, and its undo restores all four,
        // so the result does not depend on which groups were clicked or in what order.
        return [=, this]
        {
            // The key serves twice, as the name of the undo and as the profile entry to restore,
            // so the radios of one group share one name.
            BeforeClick(key, key,
                        [=, this]
                        {
                            InterpSetup& now = engine_.Setup;
                            now.PathMode = path;
                            // The planner is told the path mode separately from the interpreter's
                            // setup, so setting one without the other would leave them apart.
                            engine_.Planner.SetPathMode(path);
                            now.Incremental = distance;
                            now.ArcIncremental = arcs;
                            now.Plane = plane;
                        });
            apply();
            engine_.Profile.WriteInt(Prefs, key, value);
        };
    };
    g = group("Motion Mode");
    auto* motion = new QButtonGroup(this);
    // Any path mode other than 1 shows as Constant Velocity, and clicking it sets 2.
    motion->addButton(AddRadio(g, 289, "Constant Velocity", s.PathMode != 1,
                               modal("PathMode", 2,
                                     [this]
                                     {
                                         engine_.Setup.PathMode = 2;
                                         engine_.Planner.SetPathMode(2);
                                     })));
    motion->addButton(AddRadio(g, 292, "Exact Stop", s.PathMode == 1,
                               modal("PathMode", 1,
                                     [this]
                                     {
                                         engine_.Setup.PathMode = 1;
                                         engine_.Planner.SetPathMode(1);
                                     })));
    g = group("Distance Mode");
    auto* distance = new QButtonGroup(this);
    distance->addButton(AddRadio(g, 300, "Absolute", s.Incremental == 0,
                                 modal("DistanceMode", 0, [this] { engine_.Setup.Incremental = 0; })));
    distance->addButton(AddRadio(g, 130, "Inc", s.Incremental != 0,
                                 modal("DistanceMode", 1, [this] { engine_.Setup.Incremental = 1; })));
    g = group("IJ Mode");
    auto* ij = new QButtonGroup(this);
    ij->addButton(AddRadio(g, 180, "Absolute", s.ArcIncremental == 0,
                           modal("IJMode", 0, [this] { engine_.Setup.ArcIncremental = 0; })));
    ij->addButton(AddRadio(g, 133, "Inc", s.ArcIncremental != 0,
                           modal("IJMode", 1, [this] { engine_.Setup.ArcIncremental = 1; })));
    g = group("Active Plane of Movement");
    auto* plane = new QButtonGroup(this);
    const char* planes[3] = {" X-Y", "Y-Z", "X-Z"};
    const int planeIds[3] = {183, 323, 322};
    // Planes count from 1 in the order of the captions: "Y-Z" is i = 1 and is stored as 2.
    for (int i = 0; i < 3; ++i)
        plane->addButton(AddRadio(g, planeIds[i], planes[i], s.Plane == i + 1,
                                  modal("Plane", i + 1, [this, i] { engine_.Setup.Plane = i + 1; })));

    g = group("Startup Modals");
    // The profile keeps a blank string as one blank (an empty key reads as missing).
    AddEdit(g, 642, "Initialization String", "INIT", Store::Ok,
            QString::fromStdString(p.GetString(Prefs, "INIT", "G80")).trimmed(),
            [this](const QString& t) { engine_.ResetInitLine = t.trimmed().toStdString(); });
    // Opens from the profile and not from the engine's flag, so the box shows what was last
    // stored.
    AddCheck(g, 643, "Use Init String on ALL  \"Resets\"", "InitAllResets", Store::Ok,
             p.GetInt(Prefs, "InitAllResets", 0) == 1, flag(e.InitAllResets));

    g = group("Jog Increments in Cycle Mode");
    const int jogIds[10] = {604, 605, 615, 607, 608, 609, 610, 611, 612, 613};
    for (int i = 0; i < 10; ++i)
    {
        const QString label = QString("位置 %1").arg(i + 1);
        // Text that does not parse leaves the preset as it is. The caption's temporary bytes last
        // until AddEdit returns, which is enough because it makes its own strings from them.
        jogIncrements_[i] = AddEdit(
            g, jogIds[i], label.toUtf8().constData(), nullptr, Store::OkEngine,
            ShownNumber(e.Jog.IncPresets[i]),
            [this, i](const QString& t)
            { engine_.Jog.IncPresets[i] = DecimalFromText(t).value_or(engine_.Jog.IncPresets[i]); },
            SettingLimits(Keyed("JogInc%d", i)));
    }
    g->layout()->addWidget(new QLabel("使用 999 到 indicate a 连续点动 选择", g));

    // General settings.
    g = group("普通设置");
    // Seconds to full speed. The driver holds 2048 / seconds as a whole word of at least 1:
    // 2048 s is the slowest it can take, and 0.0001 s (the four decimals shown) the quickest.
    shuttle_ = AddEdit(
        g, 794, "Shuttle Accel. (Seconds)", nullptr, Store::OkEngine,
        QString::number(std::trunc(2048.0 / (b.ShuttleAccel ? b.ShuttleAccel : 1) * 10000) / 10000, 'f', 4),
        nullptr, FieldLimits(SettingType::Real, 0.0001, 2048));
    AddCheck(g, 722, "Z is 2.5D on Output #6", "Z25D", Store::OkEngine, e.Z25D, flag(e.Z25D));
    AddCheck(g, 1112, "Home Sw. Safety", "HWSAFE", Store::OkEngine, e.Homing.HomeSwitchSafe,
             byteFlag(e.Homing.HomeSwitchSafe));
    // Has no set function; StoreOptions reads the edit and holds the result to at least 1.
    lookAhead_ = AddEdit(g, 426, "LookAhead (Lines)", nullptr, Store::OkEngine, QString::number(e.LookAhead),
                         nullptr, SettingLimits("LookAhead"));
    AddCheck(g, 1211, "UDP Pendent Control", "UDP", Store::OkEngine, e.UdpOn, flag(e.UdpOn));
    AddCheck(g, 1048, "Run Macro Pump", "MacroPump", Store::OkEngine, e.MacroPump, flag(e.MacroPump));
    AddCheck(g, 284, "紧急状态电荷泵开启", "ChargeAlwaysOn", Store::OkEngine, b.ChargeAlwaysOn,
             byteFlag(b.ChargeAlwaysOn));
    AddCheck(g, 664, "Persistent Jog Mode.", "JogPersist", Store::OkEngine, e.Jog.Persist,
             byteFlag(e.Jog.Persist));
    AddCheck(g, 635, "FeedOverRide Persist", "OVPersist", Store::OkEngine, e.OvPersist, flag(e.OvPersist));
    QAbstractButton* menuOff =
        AddCheck(g, 1258, "Corvane中无系统菜单", "MenuOff", Store::Ok, e.MenuOff, flag(e.MenuOff));
    // A second handler beside the stored setting: it warns when the box is ticked, while the menu
    // flag itself waits for OK.
    connect(menuOff, &QCheckBox::clicked, this,
            [](bool on)
            {
                if (on)
                    platform::MessageBox(
                        "Warning..If left selected, you will have no menu, thus you better have a "
                        "button on your screen to turn on menus..");
            });
    AddCheck(g, 1261, "使用键点击 ", "KeyClick", Store::OkEngine, e.KeyClick, flag(e.KeyClick));
    AddCheck(g, 1275, "Home Slave with Master Axis", "SlaveHome", Store::OkEngine, e.Homing.SlaveHome,
             byteFlag(e.Homing.SlaveHome));
    AddCheck(g, 1276, "Include TLO in Z from G31", "PROBETLO", Store::OkEngine, e.ProbeToolLengthOffset,
             flag(e.ProbeToolLengthOffset));
    AddCheck(g, 1206, "Rot 360 rollover", "Rot360", Store::OkEngine, e.RotaryWrapA, flag(e.RotaryWrapA));
    AddCheck(g, 1111, "Ang Short Rot on G0", "ShortRot", Store::OkEngine, e.ShortRot, flag(e.ShortRot));
    AddCheck(g, 1277, "旋转软限制", "ROTSOFT", Store::OkEngine, e.RotSoft, flag(e.RotSoft));
    // The engine and the driver block each hold this switch, so both are set together.
    AddCheck(g, 1107, "Use WatchDogs", "WatchDog", Store::OkEngine, e.WatchDog,
             [this](bool on)
             {
                 engine_.WatchDog = on;
                 engine_.Block.WatchDog = on ? 1 : 0;
             });
    // Without a key the choice goes to the engine and is not written to the profile.
    AddCheck(g, 1060, "Debug This Run", nullptr, Store::OkEngine, e.Run.DebugThisRun,
             byteFlag(e.Run.DebugThisRun));
    // The box is the reverse of the field: ticked means SlowMode 0, both when shown and when
    // stored.
    AddCheck(g, 1077, "Enhanced Pulsing", "SlowMode", Store::OkEngine, b.SlowMode == 0,
             [this](bool on) { engine_.Block.SlowMode = on ? 0 : 1; });
    AddCheck(g, 655, "允许 Wave文件", "Sounds", Store::Click, e.Sounds, flag(e.Sounds));
    AddCheck(g, 656, "允许语音", "Voices", Store::Click, e.Voices, flag(e.Voices));
    AddCheck(g, 775, "设置电荷泵到5Khz", "LaserStandby", Store::OkEngine, e.LaserStandby,
             flag(e.LaserStandby));
    AddCheck(g, 1068, "No FRO on Queue", "OverMode2", Store::OkEngine, e.OverMode2, flag(e.OverMode2));
    AddEdit(
        g, 1250, "Turn Manual Spindle Incr.", "SpinInc", Store::OkEngine, QString::number(e.SpinInc),
        [this](const QString& t) { engine_.SpinInc = IntFromText(t); }, SettingLimits("SpinInc"));
    AddEdit(
        g, 1254, "Spindle OV increment", "OVSpinInc", Store::OkEngine, QString::number(e.OvSpinInc),
        [this](const QString& t) { engine_.OvSpinInc = IntFromText(t); }, SettingLimits("OVSpinInc"));
    // Acts on the interpreter at the click and has no key, so its undo restores the field alone.
    AddCheck(g, 507, "关闭划/凹陷检查", nullptr, Store::Click, s.GougeCheckOff, byteFlag(s.GougeCheckOff));
    AddCheck(g, 601, "G04 停留时间(ms)", "DwellinMilli", Store::Ok, e.DwellInMilli, flag(e.DwellInMilli));

    g = group("屏幕控制");
    AddCheck(g, 1209, "Hi-Res Screens", "HiRes", Store::OkEngine, e.HiRes, flag(e.HiRes));
    AddCheck(g, 1202, "Boxed DRO's and Graphics ", "Boxed", Store::OkEngine, e.Boxed, flag(e.Boxed));
    // Off unless the profile says so, as the view reads it.
    AddCheck(g, 673, "Auto Screen Enlarge", "AutoScreens", Store::Ok, p.GetInt(Prefs, "AutoScreens", 0) == 1,
             nullptr);
    AddCheck(g, 787, "Flash Errors and comments.", "Flash", Store::OkEngine, e.Flash, flag(e.Flash));

    g = group("Inputs Signal Debouncing/Noise rejection");
    // Marked Store::Ok but given no key: StoreOptions writes "Debounce" and "IndexDebounce" itself
    // from the driver block.
    AddEdit(
        g, 573, "Debounce Interval: (x 40us)", nullptr, Store::Ok, QString::number(b.Debounce),
        [this](const QString& t) { engine_.Block.Debounce = IntFromText(t); }, SettingLimits("Debounce"));
    AddEdit(
        g, 603, "Index Debounce", nullptr, Store::Ok, QString::number(b.IndexDebounce),
        [this](const QString& t) { engine_.Block.IndexDebounce = IntFromText(t); },
        SettingLimits("IndexDebounce"));

    g = group("CV控制 ");
    AddCheck(g, 1017, "等离子模式", "PlasmaMode", Store::Ok, e.Planning.PlasmaModeOn,
             flag(e.Planning.PlasmaModeOn));
    AddCheck(g, 645, "CV距离公差CV", "NoAngle", Store::Ok, e.Planning.NoAngleOn, flag(e.Planning.NoAngleOn));
    // If the text does not parse as a decimal, the blend factor in use stays.
    AddEdit(
        g, 1248, "单位..", nullptr, Store::OkEngine, ShownNumber(e.Planning.BlendFactor),
        [this](const QString& t)
        { engine_.Planning.BlendFactor = DecimalFromText(t).value_or(engine_.Planning.BlendFactor); },
        SettingLimits("BlendFactor"));
    AddCheck(g, 1208, "G100 Adaptive NurbsCV", "NURBS", Store::OkEngine, e.Planning.NurbsOn,
             flag(e.Planning.NurbsOn));
    AddCheck(g, 1251, "停止CV的角度 Stop CV on angles >", "CVUseAngle", Store::OkEngine,
             e.Planning.CVUseAngle, flag(e.Planning.CVUseAngle));
    AddEdit(
        g, 1253, "角", nullptr, Store::OkEngine, ShownNumber(e.Planning.CVDegrees),
        [this](const QString& t)
        { engine_.Planning.CVDegrees = DecimalFromText(t).value_or(engine_.Planning.CVDegrees); },
        SettingLimits("CVDegrees"));

    g = group("Axis DRO Properties");
    AddCheck(g, 1201, "工具选择持续", "ToolPersist", Store::OkEngine, e.ToolPersist, flag(e.ToolPersist));
    AddCheck(g, 671, "Optional Offset Save", "OffDialogs", Store::OkEngine, e.OffDialogs, flag(e.OffDialogs));
    AddCheck(g, 670, "Persistent Offsets", "OffPersist", Store::OkEngine, e.OffPersist, flag(e.OffPersist));
    // Opens from the stored setting, while OK sets the engine's field to 1 or 0 and writes the
    // key.
    AddCheck(g, 529, "持续DROs", "DROPERSIST", Store::Ok, StoredSettingInt(p, "DROPERSIST") != 0,
             [this](bool on) { engine_.DroPersist = on ? 1 : 0; });
    AddCheck(g, 672, "Copy G54 from G59.253 on startup", "G54Back", Store::OkEngine, e.G54Back,
             flag(e.G54Back));

    // OK is a plain button, not the default: Enter elsewhere closes without storing.
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("554");
    ok->setAutoDefault(false);
    outer->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &LogicControl::OnOK);
    // Remembering one of the pair is enough, as the two exclude each other.
    serialType_ = sevenBit;
}

void LogicControl::OnBrowse()
{
    // A cancelled chooser gives an empty string, and then neither the edit nor the profile
    // changes.
    const QString chosen = ChooseEditor ? ChooseEditor(editor_->text()) : QString();
    if (chosen.isEmpty()) return;
    // The full path is kept: no short form, no cut.
    BeforeClick("Editor", "Editor", [this, was = editor_->text()] { editor_->setText(was); });
    editor_->setText(chosen);
    // Written at once, not at OK; the undo registered above puts back both the edit and the
    // profile entry if the page is left without storing.
    engine_.Profile.WriteString(Prefs, "Editor", chosen.toStdString());
}

// Compares with the opening state, so a box ticked and cleared again counts as unchanged.
// Click-stored boxes and radios count as well, although they have already acted, because leaving
// without storing would take them back.
bool LogicControl::Unstored() const
{
    for (const Check& c : checks_)
        if (c.box->isChecked() != c.opened) return true;
    for (const auto& [radio, opened] : radios_)
        if (radio->isChecked() != opened) return true;
    for (const Edit& c : edits_)
        if (!SameTyped(c.edit->text(), c.opened)) return true;
    return false;
}

// A refused number leaves the page open with the click changes still undoable. Keep comes after a
// successful store, so they are made final together with the rest.
void LogicControl::OnOK()
{
    if (!StoreOptions()) return;
    atOnce_.Keep();
    accept();
}

// Esc, the close box and other closings that do not go through OK arrive here. When the question
// is answered so that the page must stay, nothing is kept or dropped.
void LogicControl::reject()
{
    bool stored = false;
    // The function both stores and records the outcome in stored, which tells a close after saving
    // from a close that discards.
    if (!MayCloseWithEdits(windowTitle(), Unstored(), [&] { return stored = StoreOptions(); })) return;
    // Left without storing: what the clicks did goes back.
    if (stored)
        atOnce_.Keep();
    else
        atOnce_.Drop();
    QDialog::reject();
}

// Returns false before anything has been applied if a changed, limited number is refused. Edits
// without limits, such as the initialization string, are not checked, and one still at its opening
// text is passed over.
bool LogicControl::StoreOptions()
{
    MotionEngine& e = engine_;
    XmlProfile& p = e.Profile;
    // A number the engine could not use stops the OK: nothing is stored, the edit shows
    // what it held at open, and the operator reads why.
    for (const Edit& c : edits_)
        if (c.limits && c.edit->text() != c.opened &&
            !TypedNumber(*c.limits, c.caption, c.edit->text(), c.opened, windowTitle()))
        {
            c.edit->setText(c.opened);
            c.edit->setFocus();
            return false;
        }
    for (const Check& c : checks_)
    {
        // These boxes already set the engine and the profile when they were clicked.
        if (c.store == Store::Click) continue;
        // "Auto Screen Enlarge" has no set function: its value goes to the profile alone, by the
        // next line.
        if (c.set) c.set(c.box->isChecked());
        if (c.store == Store::Ok && c.key) p.WriteInt(Prefs, c.key, c.box->isChecked() ? 1 : 0);
    }
    // Must follow the check loop above, which has already refused unusable numbers, because the
    // set functions take the text as it stands.
    for (const Edit& c : edits_)
    {
        if (c.set) c.set(c.edit->text());
        if (c.store == Store::Ok && c.key)
        {
            const std::string text = c.edit->text().trimmed().toStdString();
            p.WriteString(Prefs, c.key, text.empty() ? " " : text);
        }
    }
    // Taken from the driver block, so these two lines must come after the edit loop has put the
    // new values there.
    p.WriteInt(Prefs, "Debounce", e.Block.Debounce);
    p.WriteInt(Prefs, "IndexDebounce", e.Block.IndexDebounce);
    e.SerialType = serialType_->isChecked() ? 1 : 0;
    // An entry that reads as 0 or less becomes 1, so at least one line is looked ahead.
    e.LookAhead = std::max(1, IntFromText(lookAhead_->text()));
    // Shuttle: seconds to full speed; the driver holds 2048 / seconds, at least 1. The
    // four decimals shown do not hold every word (500000 shows as 0.0040, which would
    // come back as 512000): an edit left as it opened, or retyped to the number it showed,
    // keeps the driver's word.
    const auto shuttle =
        std::find_if(edits_.begin(), edits_.end(), [this](const Edit& c) { return c.edit == shuttle_; });
    // Typing 0.5 gives 2048 / 0.5 = 4096, which opens next time as 0.5000; 2048 seconds gives the
    // smallest word, 1. The record is found by its edit pointer because the opening text is kept
    // there and not in shuttle_.
    if (!SameTyped(shuttle->edit->text(), shuttle->opened))
        if (const std::optional<double> seconds = NumberFromText(shuttle_->text()))
            e.Block.ShuttleAccel = std::max(platform::SaturatedCast<int32_t>(2048.0 / *seconds), 1);
    return true;
}

// Raises the dialog-open flag for as long as the page exists; the inner block destroys the dialog
// before the flag is lowered. The steps after it run whether the page was stored or left.
void RunLogicConfig(MotionEngine& engine)
{
    engine.Block.DialogOpen = 1;
    {
        LogicControl dialog(engine);
        dialog.exec();
    }
    engine.LoadToolPathColours();
    // The cycle time is five periods of the kernel frequency: at 25000 it is 5 / 25000 = 0.0002.
    engine.Planner.SetCycleTime(5.0 / engine.KernelFrequency);
    engine.Block.DialogOpen = 0;
}

} // namespace config
