// Lines drawn from the glyph table look as drawText draws them: aligned left, right or
// centred, vertically centred, clipped to their rectangle when they do not fit; text
// the table cannot draw is left to drawText.
#include "app/GlyphText.h"
#include "UiTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{

QImage Drawn(const QFont& font, const QRect& r, Qt::Alignment align, const QString& text, bool table)
{
    QImage img(120, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(20, 40, 60));
    QPainter p(&img);
    p.setPen(QColor(250, 200, 0));
    if (table)
    {
        const auto glyphs = GlyphText::For(font);
        EXPECT_NE(glyphs, nullptr);
        if (glyphs) EXPECT_TRUE(glyphs->Draw(p, r, align, text));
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
    // Outside the table: nothing drawn, and the caller draws it the usual way.
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    for (const QString text : {QString("caf\u00e9"), QString("tab\there")})
        EXPECT_FALSE(GlyphText::For(label)->Draw(p, {0, 0, 20, 20}, Qt::AlignLeft, text));
}

} // namespace
