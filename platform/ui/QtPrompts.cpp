/*
 * Answers the core code's requests for a print setup, a line of text, a font, a file path or a
 * help balloon with Qt windows. InstallQtPrompts registers a handler for each kind; the dialog
 * handlers fill their dialog from the caller's choice, block until it closes, and write back only
 * when it was accepted. A cancelled dialog therefore returns false with the choice untouched.
 * Print settings travel through a QPrinter between ApplyPrintChoice and ReadPrintChoice, font
 * settings through FontColourDialog.
 */
#include "platform/ui/QtPrompts.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/HelpBalloon.h"
#include "platform/core/HelpContext.h"
#include "platform/core/OperatorDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace platform::ui
{

QString QtFileFilter(const std::string& filter)
{
    // "Name (*.x)|*.x|Other (*.*)|*.*||": the names, every second part, are what Qt
    // shows and filters by.
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList names;
    // The example splits into six parts, the last two empty because of the closing bars. Parts 0
    // and 2 are taken and the empty part 4 is skipped, which gives "Name (*.x);;Other (*.*)". A
    // name without a pattern part after it is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names << parts[i];
    return names.join(";;");
}

void ApplyPrintChoice(const platform::PrintChoice& choice, QPrinter& printer)
{
    // An output file wins over a printer name: when both are set, the name is not applied.
    if (!choice.OutputFile.empty())
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(choice.OutputFile));
    }
    else if (!choice.PrinterName.empty())
        printer.setPrinterName(QString::fromStdString(choice.PrinterName));
    printer.setCopyCount(std::max(1, choice.Copies));
    printer.setCollateCopies(choice.Collate);
    printer.setColorMode(choice.Colour ? QPrinter::Color : QPrinter::GrayScale);
    // A FromPage of 0 or a range that runs backwards leaves the printer's own page range as it
    // was.
    if (choice.FromPage > 0 && choice.ToPage >= choice.FromPage)
    {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(choice.FromPage, choice.ToPage);
    }
}

// The counterpart of ApplyPrintChoice. OutputFile is emptied for anything but PDF output, since a
// leftover path would send the next print to a file; pages become 0 without a page range, which
// ApplyPrintChoice takes as no range.
void ReadPrintChoice(const QPrinter& printer, platform::PrintChoice& choice)
{
    choice.OutputFile =
        printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName().toStdString() : "";
    choice.PrinterName = printer.printerName().toStdString();
    choice.Copies = printer.copyCount();
    choice.Collate = printer.collateCopies();
    choice.Colour = printer.colorMode() == QPrinter::Color;
    choice.FromPage = printer.printRange() == QPrinter::PageRange ? printer.fromPage() : 0;
    choice.ToPage = printer.printRange() == QPrinter::PageRange ? printer.toPage() : 0;
}

// The whole start choice is kept in m_Start so that Choice can hand back the fields this dialog
// does not edit.
FontColourDialog::FontColourDialog(const platform::FontChoice& start, QWidget* parent)
    : QDialog(parent), m_Start(start), m_Colour(ToQColor(start.Colour))
{
    setWindowTitle(tr("Font"));
    auto* layout = new QVBoxLayout(this);
    // Qt's font chooser as a plain widget inside this dialog, without its own buttons.
    m_Fonts = new QFontDialog(this);
    // QFontDialog is a window by default; the plain widget flag lets the layout hold it as a
    // child.
    m_Fonts->setWindowFlags(Qt::Widget);
    m_Fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The chooser is a dialog of its own: Esc in it would hide it and leave this window open
    // and empty. Esc is this window's.
    m_Fonts->installEventFilter(this);
    // Without this flag the start font is ignored and the chooser keeps its own initial font.
    if (start.Flags & platform::CF_INITTOLOGFONTSTRUCT) m_Fonts->setCurrentFont(ToQFont(start.Font));
    layout->addWidget(m_Fonts);
    // Without CF_EFFECTS the button pointer stays null, which ShowColour checks, and the start
    // colour is returned unless SetSelectedColour changes it.
    if (start.Flags & platform::CF_EFFECTS)
    {
        m_ColourButton = new QPushButton(tr("Colour..."), this);
        m_ColourButton->setObjectName("colour");
        connect(m_ColourButton, &QPushButton::clicked, this,
                [this]
                {
                    const QColor picked = QColorDialog::getColor(m_Colour, this);
                    // Cancelling the colour dialog gives an invalid colour, and the earlier one is
                    // kept.
                    if (picked.isValid()) SetSelectedColour(picked);
                });
        layout->addWidget(m_ColourButton);
        ShowColour();
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Only Esc without modifiers is taken. Returning true keeps the key from the chooser, while reject
// closes the whole dialog as Cancel does.
bool FontColourDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_Fonts && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier)
    {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QFont FontColourDialog::SelectedFont() const
{
    return m_Fonts->currentFont();
}

void FontColourDialog::SetSelectedFont(const QFont& font)
{
    m_Fonts->setCurrentFont(font);
}

void FontColourDialog::SetSelectedColour(const QColor& colour)
{
    m_Colour = colour;
    ShowColour();
}

void FontColourDialog::ShowColour()
{
    if (!m_ColourButton) return;
    m_ColourButton->setStyleSheet(QString("QPushButton { border: 2px solid %1; }").arg(m_Colour.name()));
}

platform::FontChoice FontColourDialog::Choice() const
{
    platform::FontChoice c = m_Start;
    const QFont font = SelectedFont();
    // The same resolution has to serve the pixel height and the point size below, or the two would
    // describe different sizes.
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : ScreenDpiY();
    c.Font = FromQFont(font, dpi);
    c.Colour = FromQColor(m_Colour);
    // Tenths of a point from the character height, as Windows reports the choice.
    c.PointSizeTenths = int(std::lround(std::abs(double(c.Font.lfHeight)) * 720.0 / dpi));
    return c;
}

// The handlers capture nothing, so they depend on no object's lifetime, but a QApplication must
// exist by the time one of them runs.
void InstallQtPrompts()
{
    platform::SetPrintPromptHandler(
        [](platform::PrintChoice& choice)
        {
            QPrinter printer;
            // Applied before the dialog is built so that it opens with the caller's settings; the
            // dialog then changes this same printer, which is read back after acceptance.
            ApplyPrintChoice(choice, printer);
            QPrintDialog dialog(&printer);
            QAbstractPrintDialog::PrintDialogOptions options =
                QAbstractPrintDialog::PrintSelection | QAbstractPrintDialog::PrintPageRange |
                QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies;
            // The options start out complete, and each flag takes one away.
            if (choice.Flags & platform::PD_NOSELECTION) options &= ~QAbstractPrintDialog::PrintSelection;
            if (choice.Flags & platform::PD_NOPAGENUMS) options &= ~QAbstractPrintDialog::PrintPageRange;
            if (choice.Flags & platform::PD_HIDEPRINTTOFILE) options &= ~QAbstractPrintDialog::PrintToFile;
            dialog.setOptions(options);
            if (dialog.exec() != QDialog::Accepted) return false;
            ReadPrintChoice(printer, choice);
            return true;
        });
    platform::SetTextPromptHandler(
        [](platform::TextChoice& choice)
        {
            // The flag tells Cancel from an empty text that was confirmed; the latter is a valid
            // answer and is stored.
            bool ok = false;
            const QString text = QInputDialog::getText(
                nullptr, QString::fromStdString(choice.Title), QString::fromStdString(choice.Prompt),
                QLineEdit::Normal, QString::fromStdString(choice.Text), &ok);
            if (!ok) return false;
            choice.Text = text.toStdString();
            return true;
        });
    platform::SetFontPromptHandler(
        [](platform::FontChoice& choice)
        {
            FontColourDialog dialog(choice);
            if (dialog.exec() != QDialog::Accepted) return false;
            choice = dialog.Choice();
            return true;
        });
    platform::SetSaveFileHandler(
        [](platform::SaveFileChoice& choice)
        {
            const QString path = QFileDialog::getSaveFileName(
                nullptr, QString(), QString::fromStdString(choice.Folder), QtFileFilter(choice.Filter));
            if (path.isEmpty()) return false;
            choice.Path = path.toStdString();
            return true;
        });
    platform::SetOpenFileHandler(
        [](platform::OpenFileChoice& choice)
        {
            QFileDialog dialog(nullptr, QString(), QString::fromStdString(choice.Folder),
                               QtFileFilter(choice.Filter));
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // AnyFile lets the operator type a name that does not exist yet, which the question
            // below then confirms; ExistingFile rules such names out.
            dialog.setFileMode(choice.CreatePrompt ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
            const QString path = dialog.selectedFiles().front();
            // Any answer but Yes ends the prompt as cancelled rather than going back to the
            // dialog. On Yes only the path is returned; the file is not created here.
            if (choice.CreatePrompt && !QFileInfo::exists(path) &&
                QMessageBox::question(nullptr, QString(),
                                      path + "\nThis file does not exist.\nCreate the file?") !=
                    QMessageBox::Yes)
                return false;
            choice.Path = path.toStdString();
            return true;
        });
    // A hide request ignores the point and the text. Showing again while a balloon is up replaces
    // its text, as both calls reach the same instance.
    platform::SetHelpBalloonHandler(
        [](platform::HelpPoint at, const std::string& text, bool hide)
        {
            if (hide)
                HelpBalloon::Instance().HideBalloon();
            else
                HelpBalloon::Instance().ShowAt(QPoint(at.X, at.Y), QString::fromStdString(text));
        });
}

} // namespace platform::ui
