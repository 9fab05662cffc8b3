#pragma once
// The engine's questions and messages to the operator. The engine never calls the
// user interface itself: it calls MessageBox, which the application fills with its
// own dialog at start-up. Tests install a ScriptedResponder instead.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// Button sets and icons, combined with |; the values are the ones Corvane's
// callers and plug-ins pass.
enum MessageBoxFlags : unsigned
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    // The second button (No) answers Enter and Space pressed without a choice: a question
    // whose Yes starts or moves the machine carries it. Esc answers No as well.
    MB_DEFBUTTON2 = 0x100,
    MB_TYPEMASK = 0xF,
};

// The answer: which button closed the box.
enum MessageBoxAnswer : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Shows text and waits for the operator's answer. Without a handler (a headless run
// before the application has installed one) nobody can answer: the text goes to
// stderr and the answer is the safe one, Cancel where there is one, else No, else OK.
int MessageBox(const std::string& text, const std::string& caption = "", unsigned flags = MB_OK);

// Installs the handler and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer given when nobody can answer.
int SafeAnswer(unsigned flags);

// For tests: records every box and answers from a script, then with a fixed answer
// (the safe one unless set). Installs itself for its lifetime.
class ScriptedResponder
{
  public:
    struct Shown
    {
        std::string Text;
        std::string Caption;
        unsigned Flags;
    };

    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    void Answer(int answer); // queue the next answer
    void AnswerAlways(int answer);
    std::vector<Shown> Boxes() const;
    std::vector<std::string> Texts() const;

  private:
    int Respond(const std::string& text, const std::string& caption, unsigned flags);

    mutable std::mutex m_Lock;
    std::deque<int> m_Script;
    int m_Always = 0; // 0: the safe answer
    std::vector<Shown> m_Shown;
    MessageBoxHandler m_Previous;
};

} // namespace platform
