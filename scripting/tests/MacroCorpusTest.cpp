// Our own macros (tests/data/macros): each compiles with the prelude and, against
// the recording object answering from its .answers file, makes exactly the calls of
// its .calls file. "M6Start.same-tool.answers" runs M6Start.m1s with other answers
// and expects M6Start.same-tool.calls.

#include "ScriptingTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace scripting::test
{
namespace
{

namespace fs = std::filesystem;

struct MacroRun
{
    std::string Macro;   // file name of the macro
    std::string Answers; // file name of its answers, or empty
    std::string Calls;   // file name of the calls it must make
};

std::vector<MacroRun> CorpusRuns()
{
    const fs::path folder = fs::path(SCRIPTING_TEST_DATA) / "macros";
    std::vector<MacroRun> runs;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        if (entry.path().extension() != ".m1s") continue;
        const std::string name = entry.path().stem().string();
        bool answered = false;
        for (const auto& other : fs::directory_iterator(folder))
        {
            const std::string file = other.path().filename().string();
            if (other.path().extension() == ".answers" && file.substr(0, file.find('.')) == name)
            {
                const std::string variant = file.substr(0, file.size() - std::string(".answers").size());
                runs.push_back({name + ".m1s", file, variant + ".calls"});
                answered = true;
            }
        }
        if (!answered) runs.push_back({name + ".m1s", "", name + ".calls"});
    }
    std::sort(runs.begin(), runs.end(),
              [](const MacroRun& a, const MacroRun& b) { return a.Calls < b.Calls; });
    return runs;
}

TEST(MacroCorpus, EachMacroMakesItsStoredCalls)
{
    const fs::path folder = fs::path(SCRIPTING_TEST_DATA) / "macros";
    const std::vector<MacroRun> runs = CorpusRuns();
    ASSERT_GE(runs.size(), 13u);
    for (const MacroRun& r : runs)
    {
        RecordingScriptObject object;
        if (!r.Answers.empty())
        {
            std::string bad;
            ASSERT_TRUE(object.LoadAnswers(ReadText((folder / r.Answers).string()), &bad))
                << r.Answers << ": " << bad;
        }
        const ScriptRun run =
            RunScript(ReadText((folder / r.Macro).string()), {.Prelude = true, .Object = &object});
        EXPECT_EQ(run.Status, basic::StatusOk) << r.Macro << ": error " << run.Error.Number << " line "
                                               << run.Error.Line << ": " << run.Error.Description;
        EXPECT_EQ(object.Transcript(), ReadText((folder / r.Calls).string())) << r.Calls;
    }
}

} // namespace
} // namespace scripting::test
