/*
 * Hands a message with attachments to the desktop's mail client through xdg-email, or keeps it as
 * a folder on disk. Recipients and files are gathered first; Send and Keep then both build on them
 * and on Note, which adds the names of files not found to the body. A failed step leaves a code in
 * m_Status, which TakeStatus returns and clears.
 */
#include "dialogs/MapiMail.h"

#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>

namespace
{
// How long the client gets to take the mail over; one that is still running then (a mail
// program that stays in front) has it, and is left running.
constexpr int HandOverMs = 60000;

// Strips spaces and tabs at both ends only; a text of nothing else gives an empty string.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void Fail()
{
    platform::MessageBox("Send Mail failed to send message.", "Corvane", platform::MB_OK | platform::MB_ICONERROR);
}
} // namespace

// Without the program the object still exists and can gather a message, but Send returns false at
// once.
MapiMail::MapiMail()
{
    m_Program = QStandardPaths::findExecutable("xdg-email").toStdString();
    if (m_Program.empty())
    {
        platform::MessageBox("Unable to load mail system support.", "Corvane", platform::MB_OK);
        m_Status = StatusNoMailSystem;
    }
}

// Splits at semicolons and stops at the first empty part, keeping the addresses already added. "a;
// b" adds two and succeeds; "a;;b" adds "a" and returns false.
bool MapiMail::AddRecipients(const std::string& text)
{
    size_t start = 0;
    for (;;)
    {
        const size_t semi = text.find(';', start);
        const std::string address = Trimmed(text.substr(start, semi == std::string::npos ? semi : semi - start));
        if (address.empty())
        {
            m_Status = StatusNoRecipient;
            return false;
        }
        m_To.push_back(address);
        if (semi == std::string::npos) return true;
        start = semi + 1;
    }
}

bool MapiMail::AddAttachment(const std::string& path, const char*)
{
    if (path.empty())
    {
        m_Status = StatusNoAttachment;
        return false;
    }
    m_Files.push_back(path);
    return true;
}

int MapiMail::TakeStatus()
{
    const int status = m_Status;
    m_Status = StatusNone;
    return status;
}

// For two files found and one missing, the body gains one "Not attached" line and ends in two
// blanks, one per file found.
std::string MapiMail::Note() const
{
    std::string note = m_Body;
    std::string blanks;
    for (const std::string& file : m_Files)
        if (platform::FileExists(file))
            blanks += ' ';
        else
            note += "\r\nNot attached, not found: " + file;
    return note + blanks;
}

// Each entry is one argument handed over without a shell, so blanks and quotes in subject or path
// need no escaping. The addresses come last, after the options.
std::vector<std::string> MapiMail::Arguments() const
{
    std::vector<std::string> args = {"--utf8", "--subject", m_Subject, "--body", Note()};
    for (const std::string& file : m_Files)
        if (platform::FileExists(file))
        {
            args.push_back("--attach");
            args.push_back(file);
        }
    for (const std::string& to : m_To)
        args.push_back(to);
    return args;
}

bool MapiMail::Send(unsigned)
{
    if (m_Program.empty()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList args;
    for (const std::string& a : Arguments())
        args << QString::fromStdString(a);
    // Owned by the application, so that a client still running when we stop waiting is
    // not killed with the process object.
    auto* client = new QProcess(QCoreApplication::instance());
    QObject::connect(client, &QProcess::finished, client, &QObject::deleteLater);
    client->setProcessChannelMode(QProcess::ForwardedChannels);
    client->start(QString::fromStdString(m_Program), args);
    // Three ways to end: a client that exits within the time must return 0, one still running
    // counts as success, and one that never started fails. The last emits no finished signal, so
    // it has to be deleted here.
    bool ok = client->waitForStarted(HandOverMs);
    if (!ok)
        client->deleteLater();
    else if (client->waitForFinished(HandOverMs))
        ok = client->exitStatus() == QProcess::NormalExit && client->exitCode() == 0;
    // Restored before Fail, so the message box does not appear under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) Fail();
    return ok;
}

std::string MapiMail::Keep(const std::string& parent) const
{
    namespace fs = std::filesystem;
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss").toStdString();
    const std::string base = platform::JoinPath(platform::JoinPath(parent, "ProblemReports"), "report-" + stamp);
    std::string folder = base;
    std::error_code error;
    // Reports made within the same second get "-2", "-3" and so on. An error while looking makes
    // exists return false, which ends the loop and leaves the verdict to create_directories.
    for (int n = 2; fs::exists(folder, error); ++n)
        folder = base + "-" + std::to_string(n);
    fs::create_directories(folder, error);
    if (error) return std::string();

    std::string text;
    for (const std::string& to : m_To)
        text += "To: " + to + "\r\n";
    text += "Subject: " + m_Subject + "\r\n\r\n" + Note() + "\r\n";
    // An empty result means that the folder or the report text could not be written. The text goes
    // first, before the attachments are copied.
    if (!platform::WriteFileWhole(platform::JoinPath(folder, "report.txt"), text)) return std::string();
    FileOperation copy;
    for (const std::string& file : m_Files)
        if (platform::FileExists(file)) copy.Copy(file, folder);
    return folder;
}
