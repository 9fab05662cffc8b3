#pragma once
// The tool-path settings dialog ("刀具轨迹设置"): the views' colours (background, rapid, feed,
// arc, highlight and material) and switches (origin marker, compass, machine boundary, tool
// position, rotary axis, jog-follow, lathe and trail switches). A colour that is not a
// number from 0 to 1 (the highlight colour's as the others') is refused aloud as its edit is
// left, naming the colour and the values it takes; OK checks every colour edit again and a
// refused one keeps the dialog open and changes nothing. A decimal comma is a point. Otherwise the engine
// takes the values and the profile the eighteen colour keys, "JogFollow" and "Boxed". Cancel,
// Esc and the close box ask "Save changes?" when something shown is not stored.
//
// Control names: the colour edits by their keys ("BR" .. "EB", "MatRed", "MatGreen",
// "MatBlue"); the checks by theirs ("OriginSphere", "m_3dCompass", "Boundries",
// "ToolPosition", "JogFollow", "ToolRotations", "ToolFlip", "ShowSolid", "Plane",
// "ToolLines", "UseDiam"); the radio buttons "AxisX", "AxisY", "AxisZ"; "StockSize"; "OK", "Cancel".

#include "dialogs/ConfigSheet.h"

#include <QDialog>

#include <map>
#include <string>

class MotionEngine;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class ToolPathConfig : public config::SetUpDialog
{
    Q_OBJECT
  public:
    static constexpr const char* Caption = "刀具轨迹设置";
    // The profile's colour keys in the order OK writes them; the material colour last, so
    // that a later reading of the colours (the general configuration's) keeps it.
    static constexpr const char* ColourKeys[18] = {"BB", "BR", "BG", "FB",     "FR",       "FG",
                                                   "RB", "RR", "RG", "AB",     "AR",       "AG",
                                                   "EG", "ER", "EB", "MatRed", "MatGreen", "MatBlue"};

    explicit ToolPathConfig(MotionEngine& engine, QWidget* parent = nullptr);

    void OnInitDialog();
    // Checks and takes the values; false (the dialog stays) when a value is refused.
    bool OnOK();

  protected:
    bool Store() override { return OnOK(); }

  private:
    QLineEdit* Edit(const char* key) const { return edits_.at(key); }
    QCheckBox* Check(const char* key) const { return checks_.at(key); }

    MotionEngine& engine_;
    std::map<std::string, QLineEdit*> edits_;
    std::map<std::string, QCheckBox*> checks_;
    std::map<std::string, QString> opened_; // the colour texts shown at open
    QRadioButton* axis_[3] = {};
};

// Runs the dialog modally with the engine's dialog-open flag raised, then regenerates the
// tool path so that the views draw in the new colours. 1 after OK, 2 after Cancel.
int ShowToolPathConfig(MotionEngine& engine, QWidget* parent = nullptr);
