/*
 * Reads numbers as an operator types them, and decides whether a window with unstored edits may
 * close. StoredState turns a dialog's controls into a flat list of texts; Take keeps such a list
 * and Changed compares a fresh one with it, number by number where the texts differ. SetUpDialog
 * joins this to the ways out: accept stores and takes the state, reject goes through MayLeave, and
 * both end in done, which undoes the acts recorded in TakeBack unless the result is Accepted. Take
 * has to follow a successful Store, or Changed goes on comparing with the older list.
 */
#include "widgets/SetUpDialog.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/TerminationSignals.h"
#include "widgets/grid/GridCtrl.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace corvane
{

std::optional<double> DecimalFromText(const QString& text)
{
    const platform::TypedNumber n = platform::ReadTypedNumber(text.trimmed().toStdString());
    // Range errors are sorted out before the general error branch, which would otherwise turn a
    // number too large for a double into 0.
    if (n.Error == std::errc::result_out_of_range) return std::nullopt;
    if (n.Error != std::errc()) return 0.0;
    if (!std::isfinite(n.Value)) return std::nullopt;
    return n.Value;
}

std::optional<double> NumberFromText(const QString& text)
{
    double v = 0;
    if (!platform::ParseTypedNumber(text.trimmed().toStdString(), v)) return std::nullopt;
    return v;
}

void RefuseTyped(const QString& field, const QString& typed, const QString& limits, const QString& kept,
                 const QString& caption, const QString& stored)
{
    // With kept "5" and stored "4" the box ends "It keeps 5, which is not stored yet; the stored
    // value is 4." A null kept adds nothing, while an empty but non-null one still gets its
    // sentence.
    const QString stays =
        kept.isNull() ? QString()
        : stored.isNull() || stored == kept
            ? QString(" The stored value %1 stays.").arg(kept)
            : QString(" It keeps %1, which is not stored yet; the stored value is %2.").arg(kept, stored);
    platform::MessageBox(
        platform::RefusalText(field.toStdString(), typed.trimmed().toStdString(), limits.toStdString()) +
            stays.toStdString(),
        caption.toStdString(), platform::MB_OK | platform::MB_ICONWARNING);
}

bool MayCloseWithEdits(const QString& title, bool unstored, const std::function<bool()>& store)
{
    if (!unstored) return true;
    if (platform::EndingBySignal())
    {
        platform::AppendErrorLog("The program ended by a signal with edits not stored in " +
                                 title.toStdString() + "; they were dropped.");
        return true;
    }
    switch (platform::MessageBox("Save changes?", title.toStdString(),
                                 platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION))
    {
    case platform::IDYES:
        // The result of the store is the answer, so a refused value keeps the window open.
        return store();
    case platform::IDNO:
        return true;
    // Cancel, and whatever else the box may return, counts as staying.
    default:
        return false;
    }
}

namespace
{
// Whether a control lies inside a grid (its in-place editor) or a compound control.
bool InsideCompound(const QWidget* w, const QWidget* root)
{
    // The walk starts at the parent, so a grid or a list is not inside itself and still gets its
    // own entry; the edit within a list is left out, since the list's entry already holds its
    // text.
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (qobject_cast<const CGridCtrl*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    return false;
}
} // namespace

bool StoredState::Skipped(const QWidget* w) const
{
    // Skipped controls are held as plain pointers and asked for their descendants here, so they
    // have to live as long as snapshots are taken.
    for (const QWidget* s : skipped_)
        if (s == w || s->isAncestorOf(w)) return true;
    return false;
}

std::vector<QString> StoredState::Snapshot() const
{
    // Entries carry no names and are matched by position alone. A change in what is listed, such
    // as an edit turned read-only or a grid row added, alters the count, and Changed reports that
    // as a change.
    std::vector<QString> state;
    for (QWidget* w : root_->findChildren<QWidget*>())
    {
        if (Skipped(w) || InsideCompound(w, root_)) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
        {
            // A field that shows a measurement or a result takes no typing.
            if (!edit->isReadOnly() && edit->isEnabled()) state.push_back(edit->text());
        }
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
        {
            if (button->isCheckable()) state.push_back(button->isChecked() ? "1" : "0");
        }
        else if (auto* list = qobject_cast<QComboBox*>(w))
            state.push_back(QString::number(list->currentIndex()) + " " + list->currentText());
        else if (auto* grid = qobject_cast<CGridCtrl*>(w))
            for (int r = 0; r < grid->GetRowCount(); ++r)
                for (int c = 0; c < grid->GetColumnCount(); ++c)
                    state.push_back(grid->GetItemText(r, c) +
                                    (gridPictures_ ? "\t" + QString::number(grid->GetItemImage(r, c)) : ""));
    }
    for (const auto& value : also_)
        state.push_back(value());
    return state;
}

bool SameTyped(const QString& a, const QString& b)
{
    if (a == b) return true;
    const QStringList as = a.split('\t'), bs = b.split('\t');
    if (as.size() != bs.size()) return false;
    for (qsizetype i = 0; i < as.size(); ++i)
    {
        // For "250\t3" against "250.00\t3" the first parts differ as text but both read as 250,
        // and the second parts are equal, so the texts are the same. "12abc" is not a whole number
        // and therefore differs from "12".
        if (as[i] == bs[i]) continue;
        const std::optional<double> x = NumberFromText(as[i]), y = NumberFromText(bs[i]);
        if (!x || !y || *x != *y) return false;
    }
    return true;
}

bool StoredState::Changed() const
{
    const std::vector<QString> now = Snapshot();
    // Equal counts are also what allows the loop to index both lists with one counter.
    if (now.size() != taken_.size()) return true;
    for (size_t i = 0; i < now.size(); ++i)
        if (!SameTyped(now[i], taken_[i])) return true;
    return false;
}

bool MayLeave(QDialog& dialog, const std::function<bool()>& unstored, const std::function<bool()>& store)
{
    // Leaving the edit runs its check (a refused text shows the value kept again).
    if (QWidget* focused = dialog.focusWidget()) focused->clearFocus();
    // The question whether anything is unstored is asked after the focus is cleared, so that a
    // value changed by the edit's own check is counted.
    return MayCloseWithEdits(dialog.windowTitle(), unstored(), store);
}

void TakeBack::Before(const std::string& what, std::function<void()> putBack)
{
    // A mode switched from A to B and then to C under one name keeps the first record, which leads
    // back to A. The list stays in the order of the acts, and Drop relies on that.
    for (const auto& p : putBacks_)
        if (p.first == what) return;
    putBacks_.emplace_back(what, std::move(putBack));
}

void TakeBack::Drop()
{
    // Put back in reverse: a later act was made over what the earlier ones left.
    std::vector<std::pair<std::string, std::function<void()>>> putBacks;
    // The list is emptied before the first call, so a put-back that records something itself does
    // not disturb the loop, and a second Drop finds nothing to undo.
    putBacks.swap(putBacks_);
    for (auto it = putBacks.rbegin(); it != putBacks.rend(); ++it)
        it->second();
}

void SetUpDialog::accept()
{
    if (!Store()) return;
    stored_.Take();
    QDialog::accept();
}

void SetUpDialog::reject()
{
    if (MayLeave(
            *this, [this] { return Unstored(); },
            [this]
            {
                if (!Store()) return false;
                // QDialog::reject ends in done with Rejected, which drops the recorded acts.
                // Taking the state first clears those records, so what was just stored stays in
                // force.
                stored_.Take();
                return true;
            }))
        QDialog::reject();
}

void SetUpDialog::done(int result)
{
    // Left without storing: what acted at once goes back to what is stored.
    if (result != Accepted) stored_.Drop();
    QDialog::done(result);
}

} // namespace corvane
