#pragma once
// The list of the recent-files dialog: it remembers the row the last left click hit, and a
// double click on it confirms the dialog, as OK would.

#include <QTreeWidget>

class FileList : public QTreeWidget
{
    Q_OBJECT
  public:
    explicit FileList(QWidget* parent = nullptr);
    ~FileList() override;

    // The row under the last left-button press; -1 when the press hit no row.
    int LastItem() const { return m_LastItem; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int m_LastItem = 0;
};
