#pragma once
// One mail handed to the system's mail client: recipients, subject, note and attachments,
// passed to `xdg-email` as an argument list (never through a shell). The client opens with
// the mail filled in and the operator sends it.
//
// Without `xdg-email` on the search path the sender says "Unable to load mail system
// support." when it is built and sends nothing; Keep can then put the mail and its files in
// a folder for the operator to send by other means.

#include <string>
#include <vector>

class MapiMail
{
  public:
    // What went wrong while the mail was built.
    enum Status
    {
        StatusNone = 0,
        StatusNoMailSystem = 1, // no `xdg-email` to run
        StatusNoRecipient = 3,  // a recipient that is empty
        StatusNoAttachment = 5, // an attachment path that is empty
    };

    MapiMail();

    // Splits the text at ";" and adds each address; false when one is empty.
    bool AddRecipients(const std::string& text);
    void SetSubject(const std::string& subject) { m_Subject = subject; }
    void SetBody(const std::string& body) { m_Body = body; }
    bool AddAttachment(const std::string& path, const char* displayName = nullptr);

    // Hands the mail to the client. Files that do not exist are left out and named at the
    // end of the note; each attachment then stands on a blank of its own at the note's end.
    // False, after "Send Mail failed to send message.", when the client fails; false at
    // once without a mail system.
    bool Send(unsigned flags = 0);

    // True when `xdg-email` can be run.
    bool IsAvailable() const { return !m_Program.empty(); }
    int TakeStatus();

    // Writes the mail ("report.txt": recipients, subject, note) and copies of its files into
    // a new folder below parent; the folder made, or empty when it could not be written.
    std::string Keep(const std::string& parent) const;

    // What Send hands the client and the note it builds, for the record.
    std::vector<std::string> Arguments() const;
    std::string Note() const;
    const std::vector<std::string>& Recipients() const { return m_To; }

  private:
    std::string m_Program;
    std::vector<std::string> m_To;
    std::vector<std::string> m_Files;
    std::string m_Subject;
    std::string m_Body;
    int m_Status = StatusNone;
};
