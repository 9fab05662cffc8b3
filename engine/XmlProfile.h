#pragma once
// The profile store: the settings of one machine in one XML file. The root element
// is "profile", each section a child of the root, each key a child of its section
// holding its value as text. New sections and keys are appended, so the file keeps
// the order in which keys were first written.
//
// The store is open from construction until Save, and again from Reload. While it
// is closed every read gives its "closed" value (0, or one blank) and every write
// is dropped: plug-ins may have the file open through their own store then.
// Several threads use the store; a mutex inside serialises them.

#include <pugixml.hpp>

#include <mutex>
#include <string>
#include <vector>

// The section that holds the machine's own settings.
inline constexpr const char* Prefs = "Preferences";

class XmlProfile
{
  public:
    // The profile named ProfileName in the working folder.
    XmlProfile();
    // A profile file at a given path (plug-ins, tools and tests).
    explicit XmlProfile(std::string path);
    // Writes the file when the store is open.
    virtual ~XmlProfile();

    XmlProfile(const XmlProfile&) = delete;
    XmlProfile& operator=(const XmlProfile&) = delete;

    // Writes the file whole (temporary file and rename) and closes the store. A save
    // that fails is written to the error log, and its words kept (SaveError); the store
    // closes all the same. False when the file was to be written and was not.
    bool Save();
    // Why the last save failed, as the operator reads it; empty when it did not.
    std::string SaveError() const;
    // Opens the store again from the file, after a Save. A file that holds no
    // profile any more sounds the question beep.
    void Reload();

    int GetInt(const std::string& section, const std::string& key, int def);
    std::string GetString(const std::string& section, const std::string& key, const std::string& def);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);

    bool IsOpen() const;
    // The profile as a save would write it now.
    std::string Text() const;
    const std::string& Path() const { return m_Path; }

    // What opening the file had to tell the operator: a profile that could not be
    // read, copied aside or left untouched. Each is written to the error log when it
    // happens; a reload also shows it at once (Shown). The start-up takes them when it
    // begins the new error log, writes them into it again and shows those not shown.
    struct Notice
    {
        std::string Text;
        bool Shown = false;
    };
    std::vector<Notice> TakeNotices();

    // The profile has three levels (root, section, key); a file nested deeper than
    // this is no profile of ours and is set aside like any other unreadable one.
    static constexpr int MaxProfileDepth = 16;
    // Copies of unreadable profiles kept beside it: ".unreadable", ".unreadable.2" ...
    static constexpr int MaxSetAsideCopies = 100;

  private:
    // Loads the file; false when it held no profile (missing, empty or unreadable)
    // and the store starts empty. Starting: the store is being built (not reloaded).
    bool Open(bool starting);
    // Copies the bytes of an unreadable profile to the first free numbered name.
    bool SetAside(const std::string& bytes, std::string& aside, std::string& error) const;
    void Tell(std::string text);
    bool WriteFile();
    std::string DocText() const;
    pugi::xml_node FindKey(const std::string& section, const std::string& key);
    pugi::xml_node FindOrCreateKey(const std::string& section, const std::string& key);
    // The key's text; an empty key is removed and reads as missing.
    bool ReadText(const std::string& section, const std::string& key, std::string& text);

    mutable std::mutex m_Lock;
    pugi::xml_document m_Doc;
    bool m_Open = false;
    bool m_UsePathOfProfileName = false;
    // Set when the file on disk could not be read and could not be put aside either:
    // then nothing may overwrite it.
    bool m_KeepFile = false;
    std::string m_Path;
    std::vector<Notice> m_Notices;
    std::string m_SaveError;
};

// The profile chosen at start-up (read, never written, by the store).
extern std::string ProfileName;
// The full path of the profile file, refreshed on every open; handed to plug-ins.
extern std::string ProfilePath;
// The process-wide store: the first one constructed. Cleared when that store goes.
extern XmlProfile* g_Profile;
