/*
 * Loads the message library, looks up its GetString and answers numbers through it, or with a text
 * such as "Message 12" when there is none.
 */
#include "platform/core/MessageLibrary.h"

#include <dlfcn.h>

namespace platform
{

MessageLibrary::BindResult MessageLibrary::Bind(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return BindResult::LibraryMissing;
    auto fn = reinterpret_cast<GetStringFn>(dlsym(handle, "GetString"));
    if (!fn)
    {
        // Nothing is stored before both steps succeed, so a failed Bind leaves an earlier binding
        // working.
        dlclose(handle);
        return BindResult::ExportMissing;
    }
    // The library stays loaded until the process ends.
    handle_ = handle;
    getString_ = fn;
    return BindResult::Ok;
}

std::string MessageLibrary::Text(int code) const
{
    const char* text = getString_ ? getString_(code) : nullptr;
    if (!text) return "Message " + std::to_string(code);
    return text;
}

MessageLibrary& Messages()
{
    static MessageLibrary library;
    return library;
}

} // namespace platform
