#pragma once
// What every set-up window shares, whichever part of the program it belongs to (the
// configuration dialogs, the device windows): a number read as the operator types it, the
// refusal of a typed value the machine cannot use, and the way out of a window that shows
// edits not yet stored, which asks "Save changes?".

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace corvane
{

// A decimal number typed into a cell or edit: leading number, a comma taken as the
// decimal point when the text has no point ("1,5" is 1.5); no number 0. Nothing for a
// value that is not finite ("nan", "1e999").
std::optional<double> DecimalFromText(const QString& text);

// The whole text as a number: blanks around it allowed, a comma taken as the point when
// there is no point; nothing for a text that is not one number ("l2.5", "12abc", "--") or
// for a value no double holds ("1e400").
std::optional<double> NumberFromText(const QString& text);

// Whether two texts of one field say the same: the same text, or the same number in another
// form ("250" and "250.00", "1,5" and "1.5"). Texts of several parts (a grid cell's text and
// picture) are compared part by part at their tabs.
bool SameTyped(const QString& a, const QString& b);

// A typed value the machine cannot use is refused aloud: the box names the field, what
// was typed and the values the field takes, and what the field keeps: the stored value,
// or a value typed before and not stored yet (stored names what is stored then; a null
// stored means kept is the stored value). A null kept: the window stores nothing, and the
// field keeps what was typed for the operator to mend.
void RefuseTyped(const QString& field, const QString& typed, const QString& limits, const QString& kept,
                 const QString& caption, const QString& stored = QString());

// A window closing with edits not yet stored asks "Save changes?": Yes stores them (the
// window closes only when that worked), No drops them, Cancel keeps the window open.
// During a signal's orderly end nobody is there to answer: the edits are dropped and the
// error log says so. True when the window may close.
bool MayCloseWithEdits(const QString& title, bool unstored, const std::function<bool()>& store);

// What controls that act at once (a box that switches a mode of the machine as it is clicked)
// changed since their window last stored: each act says first how to put back what it is about
// to change, and dropping the window's edits puts it all back, so that an edit dropped is never
// in force. Storing keeps what is in force.
class TakeBack
{
  public:
    // Before an act: how to put back what it changes. The first record of a name since the last
    // store stands (it holds the value stored).
    void Before(const std::string& what, std::function<void()> putBack);
    // The window stored: what is in force stands.
    void Keep() { putBacks_.clear(); }
    // The window's edits are dropped: everything recorded is put back, the last act first.
    void Drop();

  private:
    std::vector<std::pair<std::string, std::function<void()>>> putBacks_;
};

// What the operator can change in a dialog or page, as it stood when it was last stored:
// the text of every edit that takes typing, every check box and radio button, the choice of
// every list, the text (and the picture) of every grid cell, and the values a dialog holds
// besides its controls (the pulleys not shown). Changed() tells whether a way out must ask.
class StoredState
{
  public:
    explicit StoredState(QWidget* root) : root_(root) {}
    // A control whose change is stored at the click itself (a mode applied at once), or a
    // compound control whose contents the dialog compares itself: neither it nor anything
    // inside it counts.
    void Skip(QWidget* control) { skipped_.push_back(control); }
    // Grid pictures that a click stores at once (a flag flipped in the live record).
    void SkipGridPictures() { gridPictures_ = false; }
    // A value held outside the controls, as text.
    void Also(std::function<QString()> value) { also_.push_back(std::move(value)); }
    // The controls as they stand now are what is stored, and what acted at once stands.
    void Take()
    {
        taken_ = Snapshot();
        atOnce_.Keep();
    }
    // The controls that act at once record here how to put back what they change; Drop puts it
    // back when the window's edits are dropped.
    TakeBack& AtOnce() { return atOnce_; }
    void Drop() { atOnce_.Drop(); }
    // A number retyped in another form ("250" over "250.00", "1,5" over "1.5") is no change.
    bool Changed() const;

  private:
    std::vector<QString> Snapshot() const;
    bool Skipped(const QWidget* w) const;
    QWidget* root_;
    std::vector<QWidget*> skipped_;
    std::vector<std::function<QString()>> also_;
    bool gridPictures_ = true;
    std::vector<QString> taken_;
    TakeBack atOnce_;
};

// A way out of a dialog other than OK (Esc, the close box, Cancel): the edit under way is
// ended first, so that its own check speaks before any question; then a dialog with edits
// not yet stored asks "Save changes?" as MayCloseWithEdits does.
bool MayLeave(QDialog& dialog, const std::function<bool()>& unstored, const std::function<bool()>& store);

// A set-up dialog that keeps what is typed or asks: OK stores (a refused value keeps it
// open), and every other way out with edits not yet stored asks "Save changes?": Yes stores
// and closes when that worked, No drops, Cancel stays. A dialog takes its stored state once
// its controls show what is stored, and again whenever a button of its own stores. Leaving
// without storing takes back what its controls did at once. The end of the program closes
// every one left open the same way (File > Exit asks, a signal drops).
class SetUpDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit SetUpDialog(QWidget* parent = nullptr) : QDialog(parent), stored_(this) {}
    void accept() override;
    void reject() override;
    void done(int result) override;
    // Whether something shown differs from what is stored.
    virtual bool Unstored() const { return stored_.Changed(); }

  protected:
    // Stores what the dialog shows; false, with nothing stored, when a value was refused aloud.
    virtual bool Store() = 0;
    StoredState& Stored() { return stored_; }

  private:
    StoredState stored_;
};

} // namespace corvane
