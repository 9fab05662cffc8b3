/*
 * Links a picker button to a label that doubles as its display and its store. SetBuddy must
 * succeed first; from then on the chosen font and colour live only on the label, and a click reads
 * them from there, runs the prompt and writes the answer back. The two DDX functions find a picker
 * by its control id as object name and copy the same label state to or from the dialog's
 * variables.
 */
#include "widgets/controls/FontPickerButton.h"

#include "platform/core/Prompts.h"
#include "platform/ui/Fonts.h"

#include <cstdlib>

namespace corvane
{

COXFontPickerButton::COXFontPickerButton(QWidget* parent) : COXBitmapButton(parent) {}

// The buddy label belongs to the dialog it stands in; the picker only lets go of it.
COXFontPickerButton::~COXFontPickerButton() = default;

bool COXFontPickerButton::SetBuddy(int id)
{
    QWidget* dialog = parentWidget();
    if (!dialog) return false;
    QWidget* item = dialog->findChild<QWidget*>(QString::number(id));
    if (!item) return false;
    // An unknown id returns above and keeps the old buddy, but a failed Attach below leaves the
    // picker with none.
    m_Buddy = nullptr;
    auto* buddy = qobject_cast<COXStatic*>(item);
    if (!buddy)
    {
        buddy = new COXStatic;
        if (!buddy->Attach(item))
        {
            delete buddy;
            return false;
        }
    }
    m_Buddy = buddy;
    // A label with a font of its own has its text replaced by that font's description at once;
    // otherwise the text stays.
    if (const std::optional<QFont> font = buddy->GetOwnFont()) SetBuddyFont(*font, true);
    return true;
}

int COXFontPickerButton::PointSize(int height, int dpi)
{
    // Tenths of a point from the pixel height, then rounded to whole points.
    const int64_t tenths = std::llabs(int64_t(height)) * 720 / std::max(1, dpi);
    return int((tenths + 5) / 10);
}

QString COXFontPickerButton::BuddyText(const platform::LOGFONT& font, int dpi)
{
    return QString("%1 pt, %2")
        .arg(PointSize(font.lfHeight, dpi))
        .arg(QString::fromStdString(font.FaceName()));
}

bool COXFontPickerButton::SetBuddyFont(const QFont& font, bool redraw)
{
    if (!m_Buddy) return false;
    return SetBuddyLogFont(platform::ui::FromQFont(font, m_Buddy->logicalDpiY()), redraw);
}

bool COXFontPickerButton::SetBuddyLogFont(const platform::LOGFONT& font, bool redraw)
{
    if (!m_Buddy) return false;
    m_Buddy->SetWindowText(BuddyText(font, m_Buddy->logicalDpiY()));
    return m_Buddy->SetLogFont(&font, redraw);
}

std::optional<platform::LOGFONT> COXFontPickerButton::GetBuddyFont() const
{
    platform::LOGFONT font;
    if (!m_Buddy || !m_Buddy->GetLogFont(&font)) return std::nullopt;
    return font;
}

void COXFontPickerButton::OnClickedReflect()
{
    platform::FontChoice choice;
    choice.Flags = platform::CF_SCREENFONTS | platform::CF_EFFECTS;
    if (const std::optional<platform::LOGFONT> font = GetBuddyFont())
    {
        choice.Font = *font;
        choice.Flags |= platform::CF_INITTOLOGFONTSTRUCT;
    }
    choice.Colour = m_Buddy ? m_Buddy->GetTextColor() : 0xFFFFFFFF;
    // The prompt may outlive the button, so no member may be touched until this pointer has been
    // checked.
    QPointer<COXFontPickerButton> alive(this);
    if (!platform::PromptFontAndColour(choice) || !alive) return;
    // Drawing is left to the colour call below, so that font and colour appear together.
    SetBuddyLogFont(choice.Font, false);
    if (m_Buddy) m_Buddy->SetTextColor(choice.Colour, true);
}

namespace
{
COXFontPickerButton* Picker(QWidget* dialog, int id)
{
    return dialog ? dialog->findChild<COXFontPickerButton*>(QString::number(id)) : nullptr;
}
} // namespace

void DDX_FontPickerFont(QWidget* dialog, bool saving, int id, std::optional<platform::LOGFONT>& font)
{
    COXFontPickerButton* picker = Picker(dialog, id);
    if (saving)
    {
        font = picker ? picker->GetBuddyFont() : std::nullopt;
        return;
    }
    // An empty font leaves the buddy as it is.
    if (picker && font) picker->SetBuddyLogFont(*font, true);
}

void DDX_FontPickerColor(QWidget* dialog, bool saving, int id, COLORREF& colour)
{
    COXFontPickerButton* picker = Picker(dialog, id);
    COXStatic* buddy = picker ? picker->GetBuddy() : nullptr;
    if (saving)
    {
        colour = buddy ? buddy->GetTextColor() : 0xFFFFFFFF;
        return;
    }
    if (buddy) buddy->SetTextColor(colour, true);
}

} // namespace corvane
