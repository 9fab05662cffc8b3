#pragma once
// The Qt side of the prompts of platform/core/Prompts.h: the print prompt is Qt's print
// dialog; the font prompt is a dialog of ours, Qt's font chooser with a colour button beside
// it (Qt's own font dialog has no colour); the text prompt is Qt's input dialog.

#include "platform/core/Prompts.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

#include <string>

class QFontDialog;
class QPrinter;
class QPushButton;

namespace platform::ui
{

// Installs the Qt prompts as the handlers of platform/core.
void InstallQtPrompts();

// A file filter as the file prompts take it ("Name (*.x)|*.x|All (*.*)|*.*||") in the
// form Qt's file dialogs take ("Name (*.x);;All (*.*)").
QString QtFileFilter(const std::string& filter);

// Sets up a printer as the choice asks (printer name, PDF file, copies, colour, pages).
void ApplyPrintChoice(const platform::PrintChoice& choice, QPrinter& printer);
// Reads a printer's settings back into a choice (its Flags are kept).
void ReadPrintChoice(const QPrinter& printer, platform::PrintChoice& choice);

// The font-and-colour dialog: a font chooser, and with CF_EFFECTS a colour button.
class FontColourDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit FontColourDialog(const platform::FontChoice& start, QWidget* parent = nullptr);

    QFont SelectedFont() const;
    QColor SelectedColour() const { return m_Colour; }
    void SetSelectedFont(const QFont& font);
    void SetSelectedColour(const QColor& colour);
    // The dialog's values as a choice (the start's flags kept).
    platform::FontChoice Choice() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowColour();

    platform::FontChoice m_Start;
    QFontDialog* m_Fonts = nullptr;
    QPushButton* m_ColourButton = nullptr;
    QColor m_Colour;
};

} // namespace platform::ui
