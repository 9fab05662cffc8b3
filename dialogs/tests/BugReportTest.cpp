// The problem report: what reaches the mail client (a recording stand-in first on PATH, or
// the real xdg-email with a recording MAILER), the profile boxes, and the report kept in a
// folder when there is no mail system.

#include "dialogs/BugReport.h"
#include "dialogs/MapiMail.h"
#include "dialogs/tests/ConfigTestSupport.h"

#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using config_test::Control;
namespace fs = std::filesystem;

namespace
{
// PATH, MAILER and the program folder for one test, put back afterwards.
class MailRig
{
  public:
    MailRig()
    {
        // getenv gives null for an unset variable, and a std::string must not be built from null,
        // so an unset PATH is kept as empty text.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        oldFolder = ProgramFolder;
        // The expected profile paths and the kept reports lie under ProgramFolder, so it points at
        // this test's own temporary folder.
        ProgramFolder = m.dir.Path();
        bin = m.dir.File("bin");
        fs::create_directories(bin);
        record = m.dir.File("record.txt");
        ::setenv("MAIL_RECORD", record.c_str(), 1);
        ::unsetenv("MAILER");
    }
    ~MailRig()
    {
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("MAILER");
        ::unsetenv("MAIL_EXIT");
        // This runs before the member m is destroyed, so ProgramFolder stops naming the temporary
        // folder while that folder's owner still exists.
        ProgramFolder = oldFolder;
    }
    void Script(const std::string& name, const std::string& body)
    {
        const std::string path = bin + "/" + name;
        // A failed ASSERT returns from this helper and not from the test. The mode change below is
        // needed because a script without the execute bit cannot be started by name.
        ASSERT_TRUE(platform::WriteFileWhole(path, "#!/bin/sh\n" + body));
        ::chmod(path.c_str(), 0755);
    }
    // A stand-in xdg-email first on PATH: each argument on its own line after "--".
    void StubMailer()
    {
        // "$@" in quotes keeps an argument with blanks whole, and the redirection empties the
        // record first, so a second call replaces the first. The exit status is MAIL_EXIT, or 0
        // when that is unset.
        Script("xdg-email", "for a in \"$@\"; do printf -- '--\\n%s\\n' \"$a\"; done > \"$MAIL_RECORD\"\n"
                            "exit ${MAIL_EXIT:-0}\n");
        ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    // Takes the stub's record apart again. From "--\n--utf8\n--\n--subject\n" it reads "--utf8" at
    // 3 to 9, goes on at the separator at 10, and returns two arguments.
    std::vector<std::string> Recorded() const
    {
        std::string text;
        platform::ReadFileWhole(record, text);
        std::vector<std::string> args;
        size_t at = 0;
        while ((at = text.find("--\n", at)) != std::string::npos)
        {
            at += 3;
            // The separator counts only as a whole line, so an argument may itself hold line
            // breaks, as the body with a missing file does.
            size_t next = text.find("\n--\n", at);
            // The last argument has no separator after it, so it ends before the final line break
            // of the record.
            if (next == std::string::npos) next = text.size() - 1;
            args.push_back(text.substr(at, next - at));
            at = next + 1;
        }
        return args;
    }
    // Fills the report and presses OK.
    void Report(BugReport& d, bool mill, bool turn, bool gcode)
    {
        // exec() blocks until the dialog closes, so the typing and clicks are queued first and run
        // inside its event loop. With d as context the call is dropped if the dialog goes first.
        QTimer::singleShot(0, &d,
                           [&d, mill, turn, gcode]
                           {
                               auto* summary = Control<QLineEdit>(d, "1071");
                               summary->setText("Spindle stalls");
                               Control<QPlainTextEdit>(d, "1072")->setPlainText("At 3000 rpm.");
                               // click() acts as the user does and emits clicked; setChecked would
                               // change the mark without that signal.
                               if (mill) Control<QCheckBox>(d, "1073")->click();
                               if (turn) Control<QCheckBox>(d, "1074")->click();
                               if (gcode) Control<QCheckBox>(d, "645")->click();
                               config_test::Click(d, "1");
                           });
        d.exec();
    }

    config_test::Machine m;
    std::string oldPath, oldFolder, bin, record;
};

// Builds the full argument list in the order it must arrive, since the tests compare whole
// vectors. Two files give 5 + 4 + 1 = 10 arguments, with the address last.
std::vector<std::string> Expected(const std::string& body, const std::vector<std::string>& files)
{
    std::vector<std::string> args = {"--utf8", "--subject", "[AUTOREPORT]-Spindle stalls", "--body", body};
    for (const std::string& f : files)
    {
        args.push_back("--attach");
        args.push_back(f);
    }
    args.push_back(SupportAddress);
    return args;
}
} // namespace

TEST(ProblemReport, StubMailerGetsSubjectBodyOneAttachPerFileAndTheAddress)
{
    MailRig rig;
    rig.StubMailer();
    // The mill box attaches the profile of this name from ProgramFolder, which the rig has set to
    // the same folder.
    const std::string mill = rig.m.dir.File("CorvaneMill.xml");
    ASSERT_TRUE(platform::WriteFileWhole(mill, "<profile/>"));
    const std::string gcode = rig.m.dir.File("part.tap");
    ASSERT_TRUE(platform::WriteFileWhole(gcode, "G0 X1\nM30\n"));
    ASSERT_TRUE(rig.m.E().LoadFile(gcode));
    // The drawing run of the loaded file ends first.
    for (int tick = 0; tick < 100000 && rig.m.E().ToolPathRegenerating; ++tick)
        rig.m.E().Update();
    // The loop above gives up after 100000 ticks so that it cannot hang; whether the engine really
    // came to rest is checked here.
    ASSERT_EQ(rig.m.B().RunState, RunIdle);
    ASSERT_TRUE(rig.m.E().FileLoaded);

    // Takes the place of the message boxes and records their texts, so a box cannot stop the test
    // waiting for a click.
    platform::ScriptedResponder boxes;
    BugReport d(rig.m.E());
    rig.Report(d, true, false, true);
    EXPECT_TRUE(boxes.Texts().empty());
    // Two files attached: the note ends in two blanks.
    EXPECT_EQ(rig.Recorded(), Expected("At 3000 rpm.  ", {mill, gcode}));
    EXPECT_FALSE(rig.m.E().FileLoaded) << "the G-code is unloaded before it is sent";
}

TEST(ProblemReport, MissingFilesAreNamedInTheNoteAndAFailingClientIsReported)
{
    MailRig rig;
    rig.StubMailer();
    ::setenv("MAIL_EXIT", "4", 1);
    platform::ScriptedResponder boxes;
    BugReport d(rig.m.E());
    rig.Report(d, false, true, false);
    // This profile is deliberately not written, so the ticked turn box has nothing to attach.
    const std::string turn = rig.m.dir.File("CorvaneTurn.xml");
    // The missing path goes into the body on a line of its own and no --attach is passed. No blank
    // follows the note here, as no file was attached.
    EXPECT_EQ(rig.Recorded(), Expected("At 3000 rpm.\r\nNot attached, not found: " + turn, {}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Send Mail failed to send message."});
    EXPECT_EQ(d.result(), QDialog::Accepted) << "the report closes whatever the client says";
}

TEST(ProblemReport, RealXdgEmailHandsAMailtoUrlToMailer)
{
    MailRig rig;
    // PATH is left alone in this test, so xdg-email is the installed one. The script writes down
    // just its first argument, the URL.
    rig.Script("catch-url", "printf '%s' \"$1\" > \"$MAIL_RECORD\"\n");
    ::setenv("MAILER", (rig.bin + "/catch-url").c_str(), 1);
    const std::string mill = rig.m.dir.File("CorvaneMill.xml");
    ASSERT_TRUE(platform::WriteFileWhole(mill, "<profile/>"));

    platform::ScriptedResponder boxes;
    BugReport d(rig.m.E());
    rig.Report(d, true, false, false);
    EXPECT_TRUE(boxes.Texts().empty());
    std::string got;
    platform::ReadFileWhole(rig.record, got);
    // The URL is percent-encoded, so it is decoded before blanks, brackets and the path can be
    // compared as plain text.
    const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(got)).toStdString();
    // rfind with start 0 can match only at the front, so this checks a prefix.
    EXPECT_EQ(decoded.rfind(std::string("mailto:") + SupportAddress, 0), 0u) << decoded;
    EXPECT_NE(decoded.find("subject=[AUTOREPORT]-Spindle stalls"), std::string::npos) << decoded;
    // One attached file adds one blank to the note, where two files add two.
    EXPECT_NE(decoded.find("body=At 3000 rpm. "), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("attach=" + mill), std::string::npos) << decoded;
}

TEST(ProblemReport, WithoutAMailSystemTheReportIsKeptInAFolder)
{
    MailRig rig;
    ::setenv("PATH", rig.bin.c_str(), 1); // nothing in it
    const std::string mill = rig.m.dir.File("CorvaneMill.xml");
    ASSERT_TRUE(platform::WriteFileWhole(mill, "<profile/>"));
    platform::ScriptedResponder boxes;
    BugReport d(rig.m.E());
    rig.Report(d, true, false, false);
    // The paths below are built from KeptIn, so an empty one ends the test here.
    ASSERT_FALSE(d.KeptIn.isEmpty());
    const std::string folder = d.KeptIn.toStdString();
    // The part of the folder name after "report-" is left open; the place and the prefix are
    // fixed.
    EXPECT_EQ(folder.rfind(ProgramFolder + "/ProblemReports/report-", 0), 0u) << folder;
    std::string report, copied;
    ASSERT_TRUE(platform::ReadFileWhole(folder + "/report.txt", report));
    // The text file has mail form: header lines ending in CR LF, an empty line, then the note with
    // its one blank for the one attachment.
    EXPECT_EQ(report, std::string("To: ") + SupportAddress +
                          "\r\nSubject: [AUTOREPORT]-Spindle stalls\r\n\r\nAt 3000 rpm. \r\n");
    ASSERT_TRUE(platform::ReadFileWhole(folder + "/CorvaneMill.xml", copied));
    EXPECT_EQ(copied, "<profile/>");
    // The count is asserted before the two texts are indexed. The first box tells of the missing
    // mail system, the second names the folder.
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0], "Unable to load mail system support.");
    EXPECT_NE(boxes.Texts()[1].find(folder), std::string::npos);
}

// The dialog is not run here: its click handlers work without exec().
TEST(ProblemReport, TheProfileBoxesExcludeEachOther)
{
    MailRig rig;
    BugReport d(rig.m.E());
    auto* mill = Control<QCheckBox>(d, "1073");
    auto* turn = Control<QCheckBox>(d, "1074");
    mill->click();
    turn->click();
    EXPECT_FALSE(mill->isChecked());
    EXPECT_TRUE(turn->isChecked());
    mill->click();
    EXPECT_TRUE(mill->isChecked());
    EXPECT_FALSE(turn->isChecked());
    mill->click(); // unticking one leaves the other
    EXPECT_FALSE(mill->isChecked());
    EXPECT_FALSE(turn->isChecked());
    // The G-code box stands outside the exclusion, so ticking a profile box afterwards leaves it
    // ticked.
    Control<QCheckBox>(d, "645")->click();
    turn->click();
    EXPECT_TRUE(Control<QCheckBox>(d, "645")->isChecked());
}

TEST(MapiMailSender, RecipientsSplitAtSemicolons)
{
    MailRig rig;
    rig.StubMailer();
    MapiMail mail;
    // The blank after the semicolon is not part of the second address.
    EXPECT_TRUE(mail.AddRecipients("a@x.example; b@x.example"));
    EXPECT_EQ(mail.Recipients(), (std::vector<std::string>{"a@x.example", "b@x.example"}));
    // The second semicolon leaves an empty recipient between the two, which makes the whole call
    // report failure.
    EXPECT_FALSE(mail.AddRecipients("c@x.example;;"));
    EXPECT_EQ(mail.TakeStatus(), MapiMail::StatusNoRecipient);
    // TakeStatus clears what it returns, so the second call finds nothing.
    EXPECT_EQ(mail.TakeStatus(), MapiMail::StatusNone);
}
