// Text files of a grid (one line per row, fields split by a separator the caller names, UTF-8
// with CR LF line ends) and the drag image of the focus cell.

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/DeviceContext.h"
#include "widgets/grid/GridCtrl.h"

#include <QImage>
#include <QPainter>
#include <QStringDecoder>

namespace corvane
{

bool CGridCtrl::Save(const QString& fileName, char separator)
{
    QString text;
    const int cols = m_ColCount;
    for (int row = 0; row < m_RowCount; ++row)
        for (int col = 0; col < cols; ++col)
        {
            text += GetItemText(row, col);
            text += col + 1 < cols ? QString(QChar::fromLatin1(separator)) : QString("\r\n");
        }
    const QByteArray bytes = text.toUtf8();
    std::string error;
    if (!platform::WriteFileWhole(fileName.toStdString(),
                                  std::string_view(bytes.constData(), size_t(bytes.size())), &error))
    {
        platform::MessageBox("Unable to save grid list", fileName.toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    return true;
}

bool CGridCtrl::Load(const QString& fileName, char separator)
{
    if (m_VirtualMode) return false;
    std::string bytes;
    if (!platform::ReadFileWhole(fileName.toStdString(), bytes))
    {
        platform::MessageBox("Unable to load grid data", fileName.toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // UTF-8, or Windows-1252 from a file an older program wrote.
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    QString text = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError()) text = QStringDecoder("Windows-1252")(QByteArray::fromStdString(bytes));
    QStringList lines = text.split('\n');
    // The line end of the last line closes it; it opens no further line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();

    // The scroll bars are laid out once at the end, not after every row.
    const bool drawing = m_AllowDraw;
    m_AllowDraw = false;
    DeleteAllItems();
    bool heading = true;
    const QChar sep = QChar::fromLatin1(separator);
    for (QString line : lines)
    {
        if (line.endsWith('\r')) line.chop(1);
        // Every field counts, a last empty one too: a saved row has one field per column.
        const QStringList fields = line.split(sep);
        if (heading)
        {
            for (const QString& field : fields)
                InsertColumn(field, DT_CENTER | DT_VCENTER | DT_SINGLELINE, -1);
            heading = false;
            continue;
        }
        const int row = InsertRow(fields.front(), -1);
        if (row < 0) continue;
        for (int k = 1; k < fields.size(); ++k)
            SetItemText(row, k, fields[k]);
    }
    AutoSizeColumns(GetAutoSizeStyle());
    SetRedraw(drawing, true);
    return true;
}

std::unique_ptr<platform::ui::ImageList> CGridCtrl::CreateDragImage(QPoint* hotSpot)
{
    RECT rect;
    if (!GetCellRect(m_FocusCell.row, m_FocusCell.col, &rect)) return nullptr;
    const int width = rect.right - rect.left + 1, height = rect.bottom - rect.top + 1;
    if (width <= 0 || height <= 0) return nullptr;
    if (hotSpot) *hotSpot = QPoint(width, height);
    auto images = std::make_unique<platform::ui::ImageList>(width, height);
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(platform::ui::ToQColor(m_DefaultCell.GetBackClr()));
    {
        QPainter painter(&bitmap);
        if (CGridCellBase* cell = GetCell(m_FocusCell.row, m_FocusCell.col))
            cell->Draw(&painter, m_FocusCell.row, m_FocusCell.col, RECT{0, 0, width - 1, height - 1}, false);
    }
    // The ordinary background drops out, leaving the cell's text and marks.
    if (images->Add(bitmap, m_DefaultCell.GetBackClr()) < 0) return nullptr;
    return images;
}

} // namespace corvane
