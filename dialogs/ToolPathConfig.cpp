/*
 * Edits the tool-path view's colours and switches, and runs that dialog modally. The Rows and
 * Switches tables drive the constructor, which makes one control per key; the same keys then name
 * the widgets, index the lookup maps and, for colours, name the profile entries. OnInitDialog()
 * fills the controls and remembers the colour texts in opened_. OnOK(), also reached through
 * Store(), checks every colour against those texts before it changes the engine or the profile.
 * ColourOf() and FlagOf() translate a key into the engine member behind it.
 */
#include "dialogs/ToolPathConfig.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// One line of the colour grid: its caption and three profile keys, in the order red, green, blue.
struct ColourRow
{
    const char* label;
    const char* keys[3];
};

// The order matters. Rows 0 to 4 line up by index with the arrays in ColourOf() and with the
// defaults in OnInitDialog(), and row 5, the material, is handled apart. Moving a row without
// moving its partners would send a colour to the wrong engine field.
const ColourRow Rows[] = {
    {"背景颜色", {"BR", "BG", "BB"}},       {"快速进给 G0 颜色", {"RR", "RG", "RB"}},
    {"进给率 G1 颜色", {"FR", "FG", "FB"}}, {"G2,G3 Color", {"AR", "AG", "AB"}},
    {"Enhance Color", {"ER", "EG", "EB"}},  {"材料颜", {"MatRed", "MatGreen", "MatBlue"}},
};

struct Switch
{
    const char* key;
    const char* label;
};

// FlagOf() knows each of these keys except "JogFollow", which lives in the engine's Setup as a
// number and is loaded and stored by separate lines.
const Switch Switches[] = {
    {"OriginSphere", "球体原点"},
    {"m_3dCompass", "3D罗盘"},
    {"Boundries", "机器边界"},
    {"ToolPosition", "刀具位置"},
    {"JogFollow", "点动跟踪模式"},
    {"ToolRotations", "A- 旋转激活"},
    {"ToolFlip", "由下而上掉车刀"},
    {"ShowSolid", "显示车床模式物体"},
    {"Plane", "平面更新,复位"},
    {"ToolLines", "Lines from Last to Current"},
    {"UseDiam", "补偿 Use Diameter for Feedrate"},
};

// Finds the engine's storage for one channel: "FG" is row 2, channel 1, so the result is
// &FeedColour[1]. An unknown key gives null; OnOK() dereferences the result unchecked, which holds
// because its keys come from Rows.
double* ColourOf(MotionEngine& e, const std::string& key)
{
    double* triples[] = {e.BackColour, e.RapidColour, e.FeedColour, e.ArcColour, e.EnhanceColour};
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 3; ++i)
            if (key == Rows[r].keys[i]) return &triples[r][i];
    for (int i = 0; i < 3; ++i)
        if (key == Rows[5].keys[i]) return &e.MaterialColour[i];
    return nullptr;
}

// A colour as the profile keeps it: the fewest significant digits that read back to the same
// value, in the exponent-or-fixed style ("1." for 1.0, "0.25", "0.333").
std::string ColourText(double v)
{
    // Tries ever more digits until the text reads back as exactly v. One digit cannot hold 0.25
    // but two can, so "0.25" is returned; 1.0 succeeds with one digit and gets its point added.
    // Seventeen digits identify any finite double, hence the fallback after the loop.
    for (int digits = 1; digits < 17; ++digits)
    {
        std::string text = platform::FormatExponentOrFixed(v, digits);
        double back = 0.0;
        if (!platform::ParseDouble(text, back) || back != v) continue;
        // A whole number keeps its point, as the colour keys have always been written.
        if (text.find_first_of(".e") == std::string::npos) text += '.';
        return text;
    }
    return platform::FormatExponentOrFixed(v, 17);
}

// The values a colour edit takes: 0 to 1, the highlight colour's as the others' (the view
// could show no more of it).
EngineSetting ColourLimits()
{
    return config::FieldLimits(SettingType::Real, 0, 1);
}

QString ColourField(const ColourRow& row, int channel)
{
    const char* channels[3] = {"红", "绿", "蓝"};
    return QString::fromUtf8(row.label) + " " + QString::fromUtf8(channels[channel]);
}

// Null means that the key has no bool in the engine; callers test for it and skip the key.
bool* FlagOf(MotionEngine& e, const std::string& key)
{
    if (key == "OriginSphere") return &e.OriginSphere;
    if (key == "m_3dCompass") return &e.Compass3D;
    if (key == "Boundries") return &e.Boundaries;
    if (key == "ToolPosition") return &e.ToolPosition;
    if (key == "ToolRotations") return &e.ToolRotations;
    if (key == "ToolFlip") return &e.ToolFlip;
    if (key == "ShowSolid") return &e.ShowSolid;
    if (key == "Plane") return &e.PlaneView;
    if (key == "ToolLines") return &e.ToolLines;
    if (key == "UseDiam") return &e.UseDiam;
    return nullptr;
}
} // namespace

ToolPathConfig::ToolPathConfig(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle(QString::fromUtf8(Caption));
    auto* layout = new QVBoxLayout(this);

    auto* switches = new QGridLayout;
    int n = 0;
    for (const Switch& s : Switches)
    {
        auto* box = new QCheckBox(QString::fromUtf8(s.label), this);
        box->setObjectName(s.key);
        checks_[s.key] = box;
        // Two columns filled row by row: the fifth switch (n = 4) lands in row 2, column 0.
        switches->addWidget(box, n / 2, n % 2);
        ++n;
    }
    layout->addLayout(switches);

    auto* rotation = new QGroupBox(QString::fromUtf8("旋转"), this);
    auto* rotationLayout = new QHBoxLayout(rotation);
    rotationLayout->addWidget(new QLabel(QString::fromUtf8("轴的旋转"), rotation));
    const char* axisNames[3] = {"AxisX", "AxisY", "AxisZ"};
    const char* axisLabels[3] = {"X-轴", "Y-轴", "Z-轴"};
    for (int i = 0; i < 3; ++i)
    {
        axis_[i] = new QRadioButton(QString::fromUtf8(axisLabels[i]), rotation);
        axis_[i]->setObjectName(axisNames[i]);
        rotationLayout->addWidget(axis_[i]);
    }
    layout->addWidget(rotation);

    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QString::fromUtf8("尺寸"), this));
    auto* stock = new QLineEdit(this);
    stock->setObjectName("StockSize");
    // Display only: OnOK() never reads this edit back.
    stock->setEnabled(false);
    edits_["StockSize"] = stock;
    size->addWidget(stock);
    size->addWidget(new QLabel(QString::fromUtf8("单位"), this));
    size->addWidget(new QLabel(QString::fromUtf8("自动"), this));
    layout->addLayout(size);

    auto* colours = new QGridLayout;
    const char* heads[3] = {"红", "绿", "蓝"};
    for (int i = 0; i < 3; ++i)
        colours->addWidget(new QLabel(QString::fromUtf8(heads[i]), this), 0, i + 1);
    int row = 1;
    for (const ColourRow& r : Rows)
    {
        colours->addWidget(new QLabel(QString::fromUtf8(r.label), this), row, 0);
        for (int i = 0; i < 3; ++i)
        {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(r.keys[i]);
            edits_[r.keys[i]] = edit;
            colours->addWidget(edit, row, i + 1);
        }
        ++row;
    }
    layout->addLayout(colours);
    layout->addWidget(new QLabel(QString::fromUtf8("颜色范围为 0-1"), this));
    // Has to follow the creation of the controls, since Edit() and Check() use at(), which throws
    // for a key not yet in the map. It also fills opened_, which the guards below read through
    // their callbacks.
    OnInitDialog();
    // A colour the views cannot use is refused aloud as its edit is left, as in the other
    // set-up dialogs: the box names the colour, what was typed and what it takes.
    for (const ColourRow& r : Rows)
        for (int i = 0; i < 3; ++i)
            config::GuardEdit(Edit(r.keys[i]), ColourLimits(), ColourField(r, i), windowTitle(),
                              [this, key = std::string(r.keys[i])] { return opened_.at(key); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Comes after OnInitDialog(), when the controls already show the engine's and the profile's
    // values.
    Stored().Take();
}

void ToolPathConfig::OnInitDialog()
{
    MotionEngine& e = engine_;
    for (const Switch& s : Switches)
        if (bool* flag = FlagOf(e, s.key)) Check(s.key)->setChecked(*flag);
    Check("JogFollow")->setChecked(e.Setup.JogFollow != 0);
    // A stored axis outside 0 to 2 falls back to X, so one button is checked whatever the engine
    // holds.
    axis_[e.AParallel >= 0 && e.AParallel <= 2 ? e.AParallel : 0]->setChecked(true);
    Edit("StockSize")->setText(QString::fromStdString(platform::FormatSettingNumber(e.StockSize)));
    // The five colour triples come from the profile, the material from the engine.
    const char* defaults[5][3] = {{"0.0", "0.0", "0.0"},
                                  {"1.0", "0.0", "0.0"},
                                  {"0.0", "0.0", "1.0"},
                                  {"0.0", "1.0", "1.0"},
                                  {"1.0", "1.0", "0.0"}};
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 3; ++i)
        {
            // The default applies when the profile has no such key. The text is parsed and
            // formatted again, so the edit shows the number in the settings style rather than the
            // profile's own spelling.
            const std::string text = e.Profile.GetString(Prefs, Rows[r].keys[i], defaults[r][i]);
            Edit(Rows[r].keys[i])
                ->setText(
                    QString::fromStdString(platform::FormatSettingNumber(platform::LeadingDouble(text))));
        }
    for (int i = 0; i < 3; ++i)
        Edit(Rows[5].keys[i])
            ->setText(QString::fromStdString(platform::FormatSettingNumber(e.MaterialColour[i])));
    // Keeps the texts exactly as shown; OnOK() compares against them to tell an untouched colour
    // from a typed one.
    for (const ColourRow& r : Rows)
        for (const char* key : r.keys)
            opened_[key] = Edit(key)->text();
}

bool ToolPathConfig::OnOK()
{
    // Every value is checked before anything is written; a refused one shows its stored
    // value again and the dialog stays.
    std::map<std::string, double> values;
    for (const ColourRow& r : Rows)
        for (int i = 0; i < 3; ++i)
        {
            const char* key = r.keys[i];
            QLineEdit* edit = Edit(key);
            const QString stored = opened_.at(key);
            // Text left as it was shown is only parsed, not held to the 0 to 1 limits. A highlight
            // colour of 1.5 already in the profile therefore does not block OK, while a newly
            // typed 1.5 is checked against the limits.
            const std::optional<double> v = edit->text() == stored
                                                ? config::NumberFromText(stored)
                                                : config::TypedNumber(ColourLimits(), ColourField(r, i),
                                                                      edit->text(), stored, windowTitle());
            if (!v)
            {
                edit->setText(stored);
                edit->setFocus();
                edit->selectAll();
                return false;
            }
            values[key] = *v;
        }

    MotionEngine& e = engine_;
    // These switches go to the engine alone; of the checks, only "JogFollow" is also written to
    // the profile here.
    for (const Switch& s : Switches)
        if (bool* flag = FlagOf(e, s.key)) *flag = Check(s.key)->isChecked();
    // Radio buttons sharing a parent exclude each other, so at most one index matches.
    for (int i = 0; i < 3; ++i)
        if (axis_[i]->isChecked()) e.AParallel = i;
    for (const auto& [key, v] : values)
        *ColourOf(e, key) = v;
    // Walks ColourKeys because the map would yield the keys in sorted order. ColourKeys and Rows
    // must hold the same names: operator[] would quietly insert 0 for a key that the check loop
    // did not fill, and black would be stored.
    for (const char* key : ColourKeys)
        e.Profile.WriteString(Prefs, key, ColourText(values[key]));
    const bool jogFollow = Check("JogFollow")->isChecked();
    e.Profile.WriteInt(Prefs, "JogFollow", jogFollow ? 1 : 0);
    // No control here changes Boxed; the engine's current value is written as it stands.
    e.Profile.WriteInt(Prefs, "Boxed", e.Boxed ? 1 : 0);
    e.Setup.JogFollow = jogFollow ? 1 : 0;
    // The accepted texts become the new baseline for a later OnOK() on the same dialog.
    for (const ColourRow& r : Rows)
        for (const char* key : r.keys)
            opened_[key] = Edit(key)->text();
    return true;
}

int ShowToolPathConfig(MotionEngine& engine, QWidget* parent)
{
    // The earlier value is restored at the end rather than 0, so opening this from within another
    // dialog does not clear that dialog's flag.
    const uint8_t wasOpen = engine.Block.DialogOpen;
    engine.Block.DialogOpen = 1;
    // Stays 2 for every way of closing other than an accepted OK.
    int answer = 2;
    {
        // The inner scope destroys the dialog before the flag is restored and the path is
        // regenerated.
        ToolPathConfig dialog(engine, parent);
        if (dialog.exec() == QDialog::Accepted) answer = 1;
    }
    engine.Block.DialogOpen = wasOpen;
    engine.RegenerateToolPath();
    return answer;
}
