/*
 * Keeps one map entry for each text and caption from the post until its box closes. The posting
 * thread adds the entry and queues a task, or finds it there and only counts; the task shows the
 * box on the user-interface thread, then removes the entry and logs its count.
 */
#include "devices/PostedMessage.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/UiThread.h"

#include <map>
#include <mutex>
#include <utility>

namespace
{
// The boxes posted and not yet closed, each with the repeats it stands for.
struct OpenBoxes
{
    std::mutex Lock;
    std::map<std::pair<std::string, std::string>, long> Repeats;
};

OpenBoxes& Boxes()
{
    static OpenBoxes boxes;
    return boxes;
}
} // namespace

void PostMessageBox(std::string text, std::string caption, unsigned flags)
{
    OpenBoxes& boxes = Boxes();
    std::pair<std::string, std::string> key{text, caption};
    {
        std::lock_guard lock(boxes.Lock);
        auto [it, fresh] = boxes.Repeats.try_emplace(key, 0);
        if (!fresh)
        {
            // The first post leaves the count at 0, so three equal posts log "2 more times".
            ++it->second;
            return;
        }
    }
    platform::PostToUiThread(
        [key = std::move(key), flags]
        {
            // Boxes().Lock is not held here, so device threads can go on counting repeats while
            // the box is open.
            platform::MessageBox(key.first, key.second, flags);
            long repeats = 0;
            {
                OpenBoxes& boxes = Boxes();
                std::lock_guard lock(boxes.Lock);
                auto it = boxes.Repeats.find(key);
                if (it != boxes.Repeats.end())
                {
                    repeats = it->second;
                    boxes.Repeats.erase(it);
                }
            }
            if (repeats > 0)
                platform::AppendErrorLog("\"" + key.first + "\" came " + std::to_string(repeats) +
                                         " more time" + (repeats == 1 ? "" : "s") +
                                         " while its box was open");
        });
}
