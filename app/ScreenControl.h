#pragma once
// One control of a screen set: its record as the file holds it and the widget made
// from it. The control owns its widget.

#include "app/ScreenSetFile.h"
#include "app/ScreenWidgets.h"

#include <QPointer>
#include <QWidget>

namespace corvane
{

// Widget types the factory makes, from the record's kind.
enum ScreenControlType : int
{
    TypeNone = 0,
    TypePicture = 1,
    TypeButton = 2,
    TypeDro = 6,
    TypeEmergency = 7,
    TypeJogPad = 8,
    TypeLabel = 9,
    TypeLed = 10,
    TypeMdi = 11,
    TypeGCodeList = 12,
    TypeToolPath = 13,
};

ScreenControlType WidgetTypeOfKind(int kind);

// Page 0 shows on every page of the main area; page 50 is the side panel, beside every page.
constexpr int SidePanelPage = 50;

class ScreenControl
{
  public:
    ScreenControl() = default;
    ~ScreenControl() { DestroyWidget(); }
    ScreenControl(const ScreenControl&) = delete;
    ScreenControl& operator=(const ScreenControl&) = delete;

    ScreenControlRecord Record;
    ScreenRect Rect;       // where the widget is made
    ScreenRect DesignRect; // the rectangle as the file stores it
    QPointer<QWidget> Widget;

    int Kind() const { return Use16(Record.Kind); }
    int Page() const { return Use16(Record.Page); }
    int Number() const { return Use16(Record.Number); }
    int Code() const { return Use16(Record.Code); }
    int HotKeyCode() const { return Use16(Record.HotKey); }

    // Makes the widget of the type with the next widget id (the ids start at 8000 and
    // are the widgets' object names). Always answers 1.
    int CreateWidget(int type, ScreenContext& context, QWidget* parent, const ScreenRect& rect);
    void DestroyWidget();
    // The per-tick refresh.
    void Update();
    bool IsVisible() const { return Widget && Widget->isVisible(); }
    void BeginEntry();
    void EndEntry();
    bool KeyChar(char c);
    bool IsInEntry() const;
    bool HotKey(int keyCode);

    template <class T> T* As() const { return qobject_cast<T*>(Widget.data()); }
};

// The next widget id (process-wide, never reset).
int NextWidgetId();

} // namespace corvane
