// Lines drawn from the glyph table look as drawText draws them: aligned left, right or
// centred, vertically centred, clipped to their rectangle when they do not fit; text
// the table cannot draw is left to drawText.
#include "app/GlyphText.h"
#include "app/StraightPaint.h"
#include "UiTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{

// How the line is painted: the image's form, the pen, and the painter's offset.
struct Paint
{
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    QColor pen = QColor(250, 200, 0);
    QPointF offset;
    const GlyphText* glyphs = nullptr; // a table held from before; else the font's own
};

QImage Drawn(const QFont& font, const QRect& r, Qt::Alignment align, const QString& text, bool table,
             const Paint& how = {})
{
    QImage img(120, 40, how.format);
    img.fill(QColor(20, 40, 60));
    QPainter p(&img);
    p.translate(how.offset);
    p.setPen(how.pen);
    if (table)
    {
        const auto own = how.glyphs ? nullptr : GlyphText::For(font);
        const GlyphText* glyphs = how.glyphs ? how.glyphs : own.get();
        EXPECT_NE(glyphs, nullptr);
        if (glyphs)
        {
            EXPECT_TRUE(glyphs->Draw(p, r, align, text));
        }
    }
    else
    {
        p.setFont(font);
        p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    return img;
}

TEST(GlyphText, LinesLookAsDrawTextDrawsThem)
{
    TestApp();
    QFont dro("Arial");
    dro.setPointSizeF(12.6);
    QFont label("Arial");
    label.setPointSizeF(11.2);
    struct Case
    {
        QFont font;
        QRect r;
        Qt::Alignment align;
        QString text;
    } cases[] = {
        {dro, {10, 5, 64, 18}, Qt::AlignRight, "+1.5000"},
        {dro, {10, 5, 64, 18}, Qt::AlignRight, "+1234.5000"}, // spills out on the left
        {dro, {10, 5, 64, 18}, Qt::AlignRight, "-0.0125"},
        {dro, {10, 5, 64, 18}, Qt::AlignRight, "simulate"},
        {label, {3, 10, 96, 16}, Qt::AlignLeft, "G0 G17 G21 G90"},
        {label, {3, 10, 40, 16}, Qt::AlignLeft, "a label far too long"}, // spills out on the right
        {label, {3, 10, 96, 16}, Qt::AlignHCenter, "Caption"},
        {label, {3, 10, 110, 16}, Qt::AlignLeft, "a label far too long"},
        {label, {3, 10, 40, 16}, Qt::AlignLeft, "abcdefghijk"},
        {label, {3, 10, 96, 16}, Qt::AlignLeft, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Drawn(c.font, c.r, c.align, c.text, true), Drawn(c.font, c.r, c.align, c.text, false));
    }
    // Straight into the image, or through the painter where it cannot: in colours
    // with and without alpha, on an image without alpha, moved by whole and part pixels.
    const Paint hows[] = {
        {QImage::Format_ARGB32_Premultiplied, QColor(0, 0, 0), {}},
        {QImage::Format_ARGB32_Premultiplied, QColor(255, 255, 255), {}},
        {QImage::Format_ARGB32_Premultiplied, QColor(40, 220, 90, 128), {}},
        {QImage::Format_RGB32, QColor(250, 200, 0), {}},
        {QImage::Format_ARGB32_Premultiplied, QColor(250, 200, 0), {7, -3}},
        {QImage::Format_ARGB32_Premultiplied, QColor(250, 200, 0), {0.5, 0.25}},
        {QImage::Format_ARGB32, QColor(250, 200, 0), {}},
    };
    for (const Paint& how : hows)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text.toStdString() + " " + how.pen.name().toStdString() + " " +
                         std::to_string(int(how.format)) + " " + std::to_string(how.offset.x()));
            EXPECT_EQ(Drawn(c.font, c.r, c.align, c.text, true, how),
                      Drawn(c.font, c.r, c.align, c.text, false, how));
        }
    // Outside the table: nothing drawn, and the caller draws it the usual way.
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    for (const QString& text : {QString("caf\u00e9"), QString("tab\there")})
        EXPECT_FALSE(GlyphText::For(label)->Draw(p, {0, 0, 20, 20}, Qt::AlignLeft, text));
    // A font a screen file sized in thousands of pixels has no table: its masks would
    // take gigabytes.
    QFont huge = label;
    huge.setPixelSize(6000);
    EXPECT_EQ(GlyphText::For(huge), nullptr);
}

// A widget painting boxes and lines, drawn over part of it only: each clipped to the
// region's rectangles (several in one band), at the widget's place in the image.
class Lines : public QWidget
{
  public:
    Lines(QFont font, bool table) : font_(font), table_(table) { resize(200, 60); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const auto fill = [&](const QRect& r, const QColor& c) { table_ ? FillRect(p, r, c) : p.fillRect(r, c); };
        fill(rect(), QColor(230, 230, 230));
        fill(QRect(50, 5, 70, 40), QColor(200, 240, 200));
        fill(QRect(90, 25, 30, 30), QColor(90, 0, 0, 100)); // blended, so drawn by the painter
        p.setPen(QColor(0, 0, 120));
        const auto glyphs = GlyphText::For(font_);
        for (int i = 0; i < 3; ++i)
        {
            const QRect r(4, 4 + 18 * i, 190, 18);
            const QString text = QString("+%1.5000 G0 G17 -%2.0125").arg(i * 203 + 4).arg(i * 7);
            if (table_)
                EXPECT_TRUE(glyphs->Draw(p, r, Qt::AlignLeft, text));
            else
            {
                p.setFont(font_);
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            }
        }
    }

  private:
    QFont font_;
    bool table_;
};

TEST(GlyphText, BoxesAndLinesDrawnOverPartOfAWidgetLookAsThePainterDrawsThem)
{
    TestApp();
    QFont font("Arial");
    font.setPointSizeF(11.2);
    QRegion part(QRect(0, 0, 200, 10));
    part += QRect(10, 20, 30, 20);
    part += QRect(60, 20, 7, 20);
    part += QRect(100, 30, 90, 25);
    auto drawn = [&](bool table)
    {
        QImage img(230, 80, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::red);
        Lines w(font, table);
        w.render(&img, QPoint(13, 9), part);
        return img;
    };
    EXPECT_EQ(drawn(true), drawn(false));
}

// Screen set after screen set can bring ever new fonts (every size a file names is a
// font of its own): the tables kept for them stay few, and a table a control still
// holds keeps drawing as drawText draws.
TEST(GlyphText, EverNewFontsKeepOnlyAFewTables)
{
    TestApp();
    QFont held("Arial");
    held.setPointSizeF(11.2);
    const auto kept = GlyphText::For(held);
    ASSERT_NE(kept, nullptr);
    QFont first("Arial");
    first.setPixelSize(7);
    const std::weak_ptr<const GlyphText> firstTable = GlyphText::For(first);
    ASSERT_FALSE(firstTable.expired());
    for (int px = 8; px < 208; ++px)
    {
        QFont f("Arial");
        f.setPixelSize(px);
        ASSERT_NE(GlyphText::For(f), nullptr);
    }
    EXPECT_TRUE(firstTable.expired());
    EXPECT_NE(GlyphText::For(first), nullptr);
    const QRect r(2, 2, 110, 30);
    Paint withKept;
    withKept.glyphs = kept.get();
    EXPECT_EQ(Drawn(held, r, Qt::AlignLeft, "X+12.3456", true, withKept),
              Drawn(held, r, Qt::AlignLeft, "X+12.3456", false));
}

} // namespace
