/*
 * Makes the widget that stands for a screen control and passes refreshes, typed characters, entry
 * and hot keys on to it. WidgetTypeOfKind turns a kind into the type CreateWidget takes; the new
 * widget is kept in Widget until DestroyWidget. The calls in between ask through As what the
 * widget really is, so a control whose widget has no part in a call is passed over.
 */
#include "app/ScreenControl.h"

#include "app/JogPad.h"

#include "app/EmergButton.h"
#include "app/EngineMachine.h"
#include "app/GCodeList.h"
#include "app/MdiLine.h"
#include "app/ScreenLed.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/LathePath.h"
#include "toolpath/ToolPath.h"

#include "platform/core/CrashHandler.h"

namespace corvane
{

// A kind without a case gives TypeNone, for which CreateWidget makes no widget.
ScreenControlType WidgetTypeOfKind(int kind)
{
    switch (kind)
    {
    case KindDro:
        return TypeDro;
    case KindPicture:
        return TypePicture;
    case KindButton:
        return TypeButton;
    case KindJogPad:
        return TypeJogPad;
    case KindLed:
        return TypeLed;
    case KindLabel:
        return TypeLabel;
    case KindEmergency:
        return TypeEmergency;
    case KindMdi:
        return TypeMdi;
    case KindGCodeList:
        return TypeGCodeList;
    case KindToolPath:
        return TypeToolPath;
    default:
        return TypeNone;
    }
}

// The count is shared by all callers and never goes back, so a widget made after another was
// destroyed still gets a new name: 8000, then 8001.
int NextWidgetId()
{
    static int next = 8000;
    return next++;
}

// Answers 1 even when the type is unknown and Widget stays as it was, so the result does not tell
// whether a widget exists. An earlier widget is not deleted here; DestroyWidget has to come first.
int ScreenControl::CreateWidget(int type, ScreenContext& context, QWidget* parent, const ScreenRect& rect)
{
    // An empty rectangle keeps the place the control already has.
    if (!rect.IsEmpty()) Rect = rect;
    QWidget* w = nullptr;
    switch (type)
    {
    case TypeButton:
        w = new Vexa1Button(context, parent);
        break;
    case TypeDro:
        w = new DROEdit(context, this, parent);
        break;
    case TypeLabel:
        w = new Labels(context, parent);
        break;
    case TypePicture:
        w = new PlaceholderWidget("Picture\n" + RecordText(Record.PictureFile), parent);
        break;
    case TypeEmergency:
        w = new EmergButton(context, parent);
        break;
    case TypeJogPad:
        w = new VariJogDisplay(context, parent);
        break;
    case TypeLed:
        w = new ScreenLed(context, this, parent);
        break;
    case TypeMdi:
        w = new MDI(context, parent);
        break;
    case TypeGCodeList:
        w = new CGodeList(context, Code(), parent);
        break;
    // Without an engine a placeholder stands in; it reads "Mill tool path" also when there is no
    // machine at all.
    case TypeToolPath:
        // A machine running on the engine draws its program: a mill in 3-D, a lathe flat.
        if (auto* engine = dynamic_cast<EngineMachine*>(context.Machine); engine && engine->MillMode())
            w = new ToolPath(std::make_unique<EngineToolPathSource>(engine->Engine()), parent);
        else if (engine)
            w = new LathePath(std::make_unique<EngineToolPathSource>(engine->Engine()), parent);
        else
            w = new PlaceholderWidget(
                context.Machine && !context.Machine->MillMode() ? "Lathe tool path" : "Mill tool path", parent);
        break;
    default:
        return 1;
    }
    w->setObjectName(QString::number(NextWidgetId()));
    // A negative width or height becomes 0, so a width of -10 gives a widget 0 wide.
    w->setGeometry(Rect.left, Rect.top, std::max(0, Rect.Width()), std::max(0, Rect.Height()));
    w->hide();
    Widget = w;
    return 1;
}

void ScreenControl::DestroyWidget()
{
    // The pad is shut down while it is still whole, before the delete.
    if (auto* pad = As<VariJogDisplay>()) pad->Shutdown();
    // Tool-path views are told by their own type, never by the machine's mode.
    delete Widget.data();
    Widget = nullptr;
}

// Each progress number replaces the one before, so during a refresh it tells which kind is being
// served. Buttons and tool paths set none here and run under 101; without a widget 101 is also
// where it stays.
void ScreenControl::Update()
{
    platform::SetProgress(101);
    if (!Widget) return;
    switch (Kind())
    {
    case KindDro:
        platform::SetProgress(707);
        if (auto* d = As<DROEdit>()) d->Update();
        break;
    case KindButton:
        if (auto* b = As<Vexa1Button>()) b->Update();
        break;
    case KindEmergency:
        platform::SetProgress(702);
        if (auto* b = As<EmergButton>()) b->Update();
        break;
    case KindGCodeList:
        platform::SetProgress(708);
        if (auto* l = As<CGodeList>()) l->Update();
        break;
    case KindJogPad:
        platform::SetProgress(704);
        if (auto* pad = As<VariJogDisplay>()) pad->PollJoystick();
        break;
    case KindLed:
        platform::SetProgress(705);
        if (auto* l = As<ScreenLed>()) l->Update();
        break;
    case KindLabel:
        platform::SetProgress(706);
        if (auto* l = As<Labels>()) l->Update();
        break;
    case KindToolPath:
        // The kind does not tell mill from lathe, so both views are tried; a placeholder matches
        // neither.
        if (auto* t = As<ToolPath>()) t->Update();
        if (auto* l = As<LathePath>()) l->Update();
        break;
    default: // the kinds that are still placeholders have nothing to refresh
        break;
    }
    platform::SetProgress(799);
}

void ScreenControl::BeginEntry()
{
    if (auto* d = As<DROEdit>()) d->BeginEntry();
    if (auto* m = As<MDI>()) m->Edit()->Activate();
    if (auto* l = As<CGodeList>()) l->BeginEntry();
}

void ScreenControl::EndEntry()
{
    if (auto* d = As<DROEdit>()) d->EndEntry();
    if (auto* m = As<MDI>()) m->Edit()->Deactivate();
    if (auto* l = As<CGodeList>()) l->EndEntry();
}

bool ScreenControl::KeyChar(char c)
{
    // The MDI line's edit takes its keys itself; Enter submits.
    if (auto* m = As<MDI>())
    {
        if (c == '\r' && m->Edit()->Active()) m->Edit()->Submit();
        // Enter counts as handled even when the edit is not active; other characters are answered
        // false, which leaves them to the edit.
        return c == '\r';
    }
    if (auto* d = As<DROEdit>())
    {
        d->KeyChar(c);
        return true;
    }
    return false;
}

bool ScreenControl::IsInEntry() const
{
    // For the list, having the focus counts as being in entry.
    if (auto* l = As<CGodeList>()) return l->Focused();
    if (auto* m = As<MDI>()) return m->Edit()->Active();
    auto* d = As<DROEdit>();
    return d && d->InEntry();
}

// A matching key is not enough for true: a label or LED with that key still answers false.
bool ScreenControl::HotKey(int keyCode)
{
    if (keyCode != HotKeyCode()) return false;
    if (auto* b = As<Vexa1Button>())
    {
        b->RunButtonCode();
        return true;
    }
    if (auto* d = As<DROEdit>())
    {
        d->ToggleEntry();
        return true;
    }
    if (auto* e = As<EmergButton>())
    {
        e->Press();
        return true;
    }
    return false;
}

} // namespace corvane
