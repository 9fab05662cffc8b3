// The macro edit on a 5,000-line macro: setting the text whole (which colours it all)
// and one key typed into the middle of it. Runs on Qt's offscreen platform.

#include "scripting/ui/SyntaxEdit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>

namespace
{

QApplication* App()
{
    static int argc = 1;
    static char name[] = "macroedit_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// A macro as machine builders write them: assignments, strings, numbers, calls.
QString Macro(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
    {
        switch (i % 4)
        {
        case 0: text += QString("x%1 = GetDRO(%2) + 1.5e-3 * %3\r\n").arg(i).arg(i % 300).arg(i); break;
        case 1: text += QString("Message \"Tool %1 changed at \" & Str(x%2)\r\n").arg(i).arg(i - 1); break;
        case 2: text += QString("Code \"G0 X%1.250 Y-%2\"\r\n").arg(i % 97).arg(i % 53); break;
        default: text += QString("If x%1 > 0.0625 Then SetDRO(%2, 0)\r\n").arg(i - 3).arg(i % 255); break;
        }
    }
    return text;
}

void BM_ColourWhole5000Lines(benchmark::State& state)
{
    App();
    const QString text = Macro(5000);
    SyntaxEdit edit;
    edit.resize(800, 600);
    for (auto _ : state)
        edit.SetText(text);
}

void BM_KeystrokeIn5000Lines(benchmark::State& state)
{
    App();
    SyntaxEdit edit;
    edit.resize(800, 600);
    edit.show();
    edit.SetText(Macro(5000));
    QTextCursor c(edit.document()->findBlockByNumber(2500));
    edit.setTextCursor(c);
    for (auto _ : state)
    {
        QTest::keyClick(&edit, Qt::Key_A);
        edit.repaint();
    }
}

} // namespace

BENCHMARK(BM_ColourWhole5000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeIn5000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
