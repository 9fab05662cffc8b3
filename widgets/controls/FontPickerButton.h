#pragma once
// COXFontPickerButton: a bitmap button that opens the font-and-colour prompt when clicked and
// shows the chosen font on its buddy, a COXStatic label: "10 pt, Arial", drawn in that font and
// colour. The font selection dialog holds four, each beside a label of its own, and moves its
// fonts and colours in and out through DDX_FontPickerFont and DDX_FontPickerColor.

#include "platform/core/LogFont.h"
#include "widgets/controls/BitmapButton.h"
#include "widgets/controls/Static.h"

#include <QPointer>

#include <optional>

namespace corvane
{

class COXFontPickerButton : public COXBitmapButton
{
    Q_OBJECT

  public:
    explicit COXFontPickerButton(QWidget* parent = nullptr);
    ~COXFontPickerButton() override;

    // Takes the parent dialog's label `id` over as the buddy (false when there is none).
    bool SetBuddy(int id);
    // The buddy label; null until SetBuddy found one.
    COXStatic* GetBuddy() const { return m_Buddy; }

    // Shows `font` on the buddy: its text "<points> pt, <face>" in that font. False without a buddy.
    bool SetBuddyFont(const QFont& font, bool redraw = true);
    bool SetBuddyLogFont(const platform::LOGFONT& font, bool redraw = true);
    // The buddy's font; none without a buddy or a font.
    std::optional<platform::LOGFONT> GetBuddyFont() const;

    // Whole points of a font `height` pixels high (negative: the character height) at `dpi`.
    static int PointSize(int height, int dpi);
    // The buddy's text for a font: "10 pt, Arial".
    static QString BuddyText(const platform::LOGFONT& font, int dpi);

    // A click opens the prompt; OK shows the chosen font and colour on the buddy.
    void OnClickedReflect() override;

  private:
    QPointer<COXStatic> m_Buddy;
};

// Moves a dialog's font to or from its picker `id` (saving: from the picker's buddy into `font`;
// loading: onto the buddy). Saving gives no font while the picker has no buddy or no font.
void DDX_FontPickerFont(QWidget* dialog, bool saving, int id, std::optional<platform::LOGFONT>& font);
// The same for the colour; saving gives 0xFFFFFFFF while the picker has no buddy.
void DDX_FontPickerColor(QWidget* dialog, bool saving, int id, COLORREF& colour);

} // namespace corvane
