#pragma once
// The help balloon: the context help of a screen control, shown beside the point the
// operator right-clicked. It stays while the mouse moves, so that it can be read, and goes
// with the next click or key anywhere in the program (the click or key still does what it
// does). One balloon for the whole program: a new text replaces the one shown.

#include <QLabel>
#include <QPoint>
#include <QString>

namespace platform::ui
{

class HelpBalloon : public QLabel
{
    Q_OBJECT

  public:
    // The one balloon, made on first use.
    static HelpBalloon& Instance();

    // Shows the text with its corner near the point (screen coordinates), kept on the screen.
    void ShowAt(QPoint at, const QString& text);
    void HideBalloon();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HelpBalloon();
    bool watching_ = false;
    bool armed_ = false;
};

} // namespace platform::ui
