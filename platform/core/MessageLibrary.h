#pragma once
// The numbered message texts of "Vexa4Strings": bound once with dlopen, kept until
// the process ends. Callers copy the text at once.

#include <string>

namespace platform
{

class MessageLibrary
{
  public:
    enum class BindResult
    {
        Ok,
        LibraryMissing, // the library file cannot be loaded
        ExportMissing,  // loaded, but it has no GetString
    };

    BindResult Bind(const std::string& path);
    bool IsBound() const { return getString_ != nullptr; }
    // The text of a number; "Message %d" when unbound or when the library answers null.
    std::string Text(int code) const;

  private:
    using GetStringFn = const char* (*)(int);
    void* handle_ = nullptr;
    GetStringFn getString_ = nullptr;
};

// The process-wide binding that every caller asks.
MessageLibrary& Messages();

// The file name of the library in the program folder.
inline constexpr const char* MessageLibraryFile = "Vexa4Strings.so";

} // namespace platform
