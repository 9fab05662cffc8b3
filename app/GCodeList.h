#pragma once
// The G-code list: N lines of the loaded program (10 unless the screen set says 1-79),
// centred on the G-code list line (DRO 816), which lies on a white band in the middle.
// It follows the running program; the operator scrolls it with its scroll bar or, after
// clicking it, with the arrow, page, Home and End keys and the wheel.

#include "app/ScreenWidgets.h"

#include <QWidget>

#include <string>
#include <vector>

class QScrollBar;

namespace corvane
{

class CGodeList : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int ScrollRange = 30000;

    CGodeList(ScreenContext& context, int lines, QWidget* parent);

    void Update();
    void ShowLine(int line);
    // One key of the view's key handling (a Windows key code); true when it was the list's.
    bool KeyChar(int key);
    void BeginEntry();
    void EndEntry();
    bool Focused() const { return focused_; }

    int N() const { return n_; }
    int ShownLine() const { return shownLine_; }
    // What row r shows ("%d:%s" while line numbers are on).
    QString RowText(int row) const;
    QScrollBar* ScrollBar() const { return bar_; }
    bool LineNumbers() const { return lineNumbers_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    void Scrolled(int action);
    void SetThumb();
    int LineHeight() const;

    ScreenContext& context_;
    QScrollBar* bar_;
    int n_ = 10;
    std::vector<std::string> texts_ = std::vector<std::string>(80);
    std::vector<int> numbers_ = std::vector<int>(80);
    std::string lastFile_;
    int shownLine_ = -1;
    bool lastLoaded_ = false;
    double scale_ = 1.0;
    bool focused_ = false;
    bool lineNumbers_ = false;
    bool refresh_ = true;
};

} // namespace corvane
