#pragma once
// The MDI line of the operator screens: one edit line through which the operator types
// G-code blocks for immediate execution, with its history shown in a tip above it.
// While it is active, keyboard jogging is switched off unless "JogPersist" keeps it.

#include "app/MdiHistory.h"
#include "app/ScreenWidgets.h"
#include "app/TitleTip.h"

#include <QLineEdit>
#include <QWidget>


namespace corvane
{

class MdiEdit : public QLineEdit
{
    Q_OBJECT
  public:
    MdiEdit(ScreenContext& context, QWidget* parent);
    ~MdiEdit() override;

    void Activate();
    void Deactivate();
    void Submit();
    bool Active() const { return active_; }
    MdiHistory History;
    // The tip's text and whether it shows (it floats above the line).
    QString TipText() const;
    bool TipShown() const;

  protected:
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

  private:
    void ShowTip();
    void HideTip();
    void ApplyColours();

    ScreenContext& context_;
    bool active_ = false;
    bool jogSuspended_ = false;
    TitleTip* tip_ = nullptr;
    ButtonCommand hiddenButton_; // the keywords run through it
};

class MDI : public QWidget
{
    Q_OBJECT
  public:
    MDI(ScreenContext& context, QWidget* parent);
    MdiEdit* Edit() const { return edit_; }

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    ScreenContext& context_;
    MdiEdit* edit_;
};

} // namespace corvane
