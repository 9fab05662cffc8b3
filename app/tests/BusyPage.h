#pragma once
// A crowded page 1 for the main loop's refresh: rows of DROs, LEDs, labels and buttons
// and one G-code list, as the refresh tests and the refresh benchmark build it; and a
// counter of the paint events the view's widgets get.

#include "app/ScreenSetFile.h"
#include "platform/core/Files.h"

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

namespace corvane
{

struct BusyPageContents
{
    int Dros = 0, Leds = 0, Labels = 0, Buttons = 0;
    // The DRO numbers the DROs show, in turn; the LED codes likewise; the label texts
    // ("UserLabel3", "Mode", "INMM", or a plain caption) likewise.
    std::vector<int> DroNumbers{800};
    std::vector<int> LedCodes{1000};
    std::vector<std::string> LabelTexts{"Caption"};
    int ListLines = 10; // the G-code list's N; 0: no list
};

// Left to right in rows across `width` pixels, the list below them all.
inline ScreenSetFile BusyPage(const BusyPageContents& c, int width)
{
    ScreenSetFile f;
    int x = 0, y = 0, rowHeight = 0;
    auto place = [&](ScreenControlRecord r, int w, int h)
    {
        if (x + w > width)
        {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        r.Page = 1;
        r.Rect = {x, y, x + w, y + h};
        x += w;
        rowHeight = std::max(rowHeight, h);
        f.Records.push_back(r);
    };
    for (int i = 0; i < c.Dros; ++i)
    {
        ScreenControlRecord r;
        r.Kind = KindDro;
        r.Number = 12; // the DRO number is in the code
        r.Code = c.DroNumbers[size_t(i) % c.DroNumbers.size()];
        r.Format = "%+.4f";
        place(r, 64, 18);
    }
    for (int i = 0; i < c.Leds; ++i)
    {
        ScreenControlRecord r;
        r.Kind = KindLed;
        r.Number = 56; // the LED code is in the code
        r.Code = c.LedCodes[size_t(i) % c.LedCodes.size()];
        place(r, 16, 16);
    }
    for (int i = 0; i < c.Labels; ++i)
    {
        ScreenControlRecord r;
        r.Kind = KindLabel;
        r.LabelText = c.LabelTexts[size_t(i) % c.LabelTexts.size()];
        place(r, 96, 16);
    }
    for (int i = 0; i < c.Buttons; ++i)
    {
        ScreenControlRecord r;
        r.Kind = KindButton;
        r.Caption = "B" + std::to_string(i);
        r.Number = 0;
        place(r, 64, 20);
    }
    if (c.ListLines > 0)
    {
        ScreenControlRecord r;
        r.Kind = KindGCodeList;
        r.Code = c.ListLines;
        x = width; // a row of its own
        place(r, 480, 20 * c.ListLines);
    }
    return f;
}

// A program folder of the page's own: the stock LED pictures and the page as "busy.set".
struct BusyPageFolder
{
    std::filesystem::path dir;
    BusyPageFolder(const std::string& tag, const ScreenSetFile& page)
    {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("corvane-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* picture : {"LegacyGreen.bmp", "LegacyRed.bmp", "LegacyYellow.bmp", "LegacyRedGreen.bmp"})
            fs::copy_file(fs::path(CORVANE_PROGRAM_DIR) / picture, dir / picture);
        platform::WriteFileWhole((dir / "busy.set").string(), WriteScreenSet(page));
    }
    ~BusyPageFolder() { std::filesystem::remove_all(dir); }
    QString Path() const { return QString::fromStdString(dir.string()); }
};

// Counts the paint events of every widget (by the widget) while it lives, and keeps
// the region each widget was asked to paint.
class PaintCounter : public QObject
{
  public:
    explicit PaintCounter(QObject* application) : application_(application)
    {
        application_->installEventFilter(this);
    }
    ~PaintCounter() override { application_->removeEventFilter(this); }
    int Total() const { return total_; }
    std::set<const QWidget*> Painted() const
    {
        std::set<const QWidget*> s;
        for (const auto& [painted, count] : byWidget_)
            s.insert(painted);
        return s;
    }
    // The union of the regions the widget painted, in its own coordinates.
    QRegion Region(const QWidget* w) const
    {
        const auto it = regions_.find(w);
        return it == regions_.end() ? QRegion() : it->second;
    }
    void Clear()
    {
        total_ = 0;
        byWidget_.clear();
        regions_.clear();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && watched->isWidgetType())
        {
            ++total_;
            const auto* w = static_cast<const QWidget*>(watched);
            ++byWidget_[w];
            regions_[w] += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }

  private:
    QObject* application_;
    int total_ = 0;
    std::map<const QWidget*, int> byWidget_;
    std::map<const QWidget*, QRegion> regions_;
};

} // namespace corvane
