/*
 * Checks the print, font and text prompts, which pass a choice to an installed handler and return
 * whether the user confirmed. The choice carries the starting values in and, on confirmation, the
 * answers out; a cancelled prompt leaves it as it was. Most tests script the answers, one installs
 * its own handler, and the last covers how LOGFONT stores a face name.
 */
#include "platform/core/Prompts.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Prompts, WithoutAHandlerEveryPromptCountsAsCancelled)
{
    PrintChoice print;
    print.PrinterName = "shop";
    EXPECT_FALSE(PromptPrint(print));
    EXPECT_EQ(print.PrinterName, "shop");
    FontChoice font;
    font.Colour = 0x123456;
    EXPECT_FALSE(PromptFontAndColour(font));
    EXPECT_EQ(font.Colour, 0x123456u);
    TextChoice text{"Tool?", "", "T1"};
    EXPECT_FALSE(PromptText(text));
    EXPECT_EQ(text.Text, "T1");
}

TEST(Prompts, TheTextPromptTakesTheTypedLineOrLeavesTheStartText)
{
    ScriptedPrompts prompts;
    // Answers are queued and used up in the order given, so the first prompt gets "T5" and the
    // second is cancelled.
    prompts.ConfirmText("T5");
    prompts.CancelText();
    TextChoice first{"Tool?", "Change", "T1"}, second{"Again?", "", "T2"};
    EXPECT_TRUE(PromptText(first));
    EXPECT_EQ(first.Text, "T5");
    EXPECT_FALSE(PromptText(second));
    EXPECT_EQ(second.Text, "T2");
    ASSERT_EQ(prompts.TextPrompts().size(), 2u);
    EXPECT_EQ(prompts.TextPrompts()[0].Prompt, "Tool?");
    EXPECT_EQ(prompts.TextPrompts()[0].Title, "Change");
    // The record is a copy taken before the answer went in; first.Text itself already reads "T5"
    // here.
    EXPECT_EQ(prompts.TextPrompts()[0].Text, "T1") << "as it was offered";
}

TEST(Prompts, ScriptedAnswersConfirmOrCancelInTurnAndRecordWhatWasOffered)
{
    ScriptedPrompts prompts;
    PrintChoice answer;
    answer.OutputFile = "/tmp/x.pdf";
    answer.Copies = 2;
    prompts.ConfirmPrint(answer);
    prompts.CancelPrint();

    PrintChoice asked;
    asked.Flags = PD_NOSELECTION | PD_NOPAGENUMS;
    EXPECT_TRUE(PromptPrint(asked));
    EXPECT_EQ(asked.OutputFile, "/tmp/x.pdf");
    EXPECT_EQ(asked.Copies, 2);
    // The scripted answer left Flags at its default, and confirming must not copy that over what
    // the caller set.
    EXPECT_EQ(asked.Flags, unsigned(PD_NOSELECTION | PD_NOPAGENUMS)) << "the caller's flags stay";
    PrintChoice second;
    EXPECT_FALSE(PromptPrint(second));
    EXPECT_TRUE(second.OutputFile.empty());
    PrintChoice third; // unscripted
    EXPECT_FALSE(PromptPrint(third));
    // The unscripted prompt is recorded too, although it only counts as cancelled.
    ASSERT_EQ(prompts.PrintPrompts().size(), 3u);
    EXPECT_EQ(prompts.PrintPrompts()[0].Flags, unsigned(PD_NOSELECTION | PD_NOPAGENUMS));

    LOGFONT arial;
    arial.lfHeight = -13;
    arial.SetFaceName("Arial");
    prompts.ConfirmFont(arial, 0x0000FF, 97);
    prompts.CancelFont();
    FontChoice font;
    EXPECT_TRUE(PromptFontAndColour(font));
    EXPECT_EQ(font.Font.FaceName(), "Arial");
    EXPECT_EQ(font.Colour, 0x0000FFu);
    EXPECT_EQ(font.PointSizeTenths, 97);
    FontChoice cancelled;
    cancelled.Colour = 7;
    EXPECT_FALSE(PromptFontAndColour(cancelled));
    EXPECT_EQ(cancelled.Colour, 7u);
    EXPECT_EQ(prompts.FontPrompts().size(), 2u);
}

TEST(Prompts, ACancelledPromptLeavesTheCallersValuesWhateverTheHandlerChanged)
{
    // The handler changes the choice and then reports a cancel, so this fails if a prompt hands
    // its caller's object over without undoing the changes. The setter returns the handler it
    // replaces, which goes back at the end so that later tests do not meet this one.
    auto previous = SetFontPromptHandler(
        [](FontChoice& c)
        {
            c.Colour = 99;
            c.Font.SetFaceName("Changed");
            return false;
        });
    FontChoice choice;
    choice.Font.SetFaceName("Kept");
    EXPECT_FALSE(PromptFontAndColour(choice));
    EXPECT_EQ(choice.Font.FaceName(), "Kept");
    EXPECT_EQ(choice.Colour, 0u);
    SetFontPromptHandler(std::move(previous));
}

TEST(LogFont, FaceNamesAreCutOnACharacterBoundaryAndAlwaysEnd)
{
    LOGFONT lf;
    lf.SetFaceName(std::string(40, 'a'));
    // The field has 32 bytes and the last is kept for the terminating NUL, which leaves 31 for the
    // name. Below, 30 + 3 = 33 bytes would overrun that, while two three-byte characters take only
    // 6.
    EXPECT_EQ(lf.FaceName(), std::string(31, 'a'));
    EXPECT_EQ(lf.lfFaceName[31], '\0');
    // 30 ASCII bytes and a three-byte character: the character does not fit and is dropped whole.
    lf.SetFaceName(std::string(30, 'b') + "\xE5\xAE\x8B");
    EXPECT_EQ(lf.FaceName(), std::string(30, 'b'));
    lf.SetFaceName("\xE5\xAE\x8B\xE4\xBD\x93"); // a Chinese face name fits whole
    EXPECT_EQ(lf.FaceName(), "\xE5\xAE\x8B\xE4\xBD\x93");
}
