#include "engine/XmlProfile.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Sound.h"

#include <limits>
#include <sstream>
#include <utility>

std::string ProfileName;
std::string ProfilePath;
XmlProfile* g_Profile = nullptr;

namespace
{
std::string PathOfProfileName()
{
    // Windows found "vexa3mill.xml" for the profile "Vexa3Mill"; so do we.
    return platform::FindFileNoCase(platform::JoinPath(platform::WorkingFolder(), ProfileName + ".xml"));
}

// An element name that any XML reader takes back. A key with a blank or a leading
// digit would make the saved file unreadable and cost the whole profile.
bool IsXmlName(const std::string& name)
{
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

bool OnlyBlanks(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// True when some element lies more than limit levels below the document (the root
// is level 1). Walked without recursion, however deep the tree.
bool NestedDeeperThan(const pugi::xml_document& doc, int limit)
{
    int depth = 0;
    pugi::xml_node n = doc.first_child();
    while (n)
    {
        if (n.type() == pugi::node_element && depth + 1 > limit) return true;
        if (n.first_child())
        {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n && !n.next_sibling())
        {
            n = n.parent();
            --depth;
        }
        if (n) n = n.next_sibling();
    }
    return false;
}

// Blank text that the root or a section holds beside or instead of its elements is the
// file's layout, not a value: only a key's text is kept, blanks and all.
void DropLayoutBlanks(pugi::xml_document& doc)
{
    auto drop = [](pugi::xml_node parent)
    {
        for (pugi::xml_node n = parent.first_child(); n;)
        {
            const pugi::xml_node next = n.next_sibling();
            if (n.type() == pugi::node_pcdata && OnlyBlanks(n.value())) parent.remove_child(n);
            n = next;
        }
    };
    const pugi::xml_node root = doc.document_element();
    drop(root);
    for (pugi::xml_node section : root.children())
        if (section.type() == pugi::node_element) drop(section);
}
} // namespace

XmlProfile::XmlProfile() : m_UsePathOfProfileName(true)
{
    if (!g_Profile) g_Profile = this;
    std::lock_guard lock(m_Lock);
    Open(true);
}

XmlProfile::XmlProfile(std::string path) : m_Path(std::move(path))
{
    if (!g_Profile) g_Profile = this;
    std::lock_guard lock(m_Lock);
    Open(true);
}

XmlProfile::~XmlProfile()
{
    {
        std::lock_guard lock(m_Lock);
        if (m_Open) WriteFile();
    }
    if (g_Profile == this) g_Profile = nullptr;
}

void XmlProfile::Tell(std::string text)
{
    platform::AppendErrorLog(text);
    m_Notices.push_back({std::move(text), false});
}

bool XmlProfile::Open(bool starting)
{
    if (m_UsePathOfProfileName) m_Path = PathOfProfileName();
    if (g_Profile == this || !g_Profile) ProfilePath = m_Path;
    // A save killed before its rename in an earlier run left its temporary here.
    if (starting) platform::RemoveStaleTemporaries(m_Path);

    m_Doc.reset();
    m_KeepFile = false;
    std::string bytes, error;
    bool missing = false;
    if (!platform::ReadFileWhole(m_Path, bytes, &error, &missing))
    {
        // Only a profile that does not exist is started afresh. One that is there and
        // cannot be read (permissions, a folder in its place) may hold every setting
        // of the machine: it is left exactly as it is.
        if (!missing)
        {
            m_KeepFile = true;
            Tell("Profile " + m_Path + " could not be read (" + error +
                 "); it is left as it is and not saved in this run, which starts from default settings.");
        }
    }
    else if (!OnlyBlanks(bytes))
    {
        // A value made only of blanks (a blank delimiter) is a value: the parser keeps
        // blank text where it is all an element holds.
        pugi::xml_parse_result result =
            m_Doc.load_buffer(bytes.data(), bytes.size(),
                              pugi::parse_default | pugi::parse_comments | pugi::parse_declaration |
                                  pugi::parse_ws_pcdata_single);
        std::string fault;
        if (!result)
            fault = result.description();
        else if (!m_Doc.document_element())
            fault = "no root element";
        else if (NestedDeeperThan(m_Doc, MaxProfileDepth))
            fault = "elements nested more than " + std::to_string(MaxProfileDepth) + " deep";
        if (fault.empty())
            DropLayoutBlanks(m_Doc);
        else
        {
            // The operator's settings are in there somewhere: keep a copy before the
            // next save can replace the file with an empty profile.
            m_Doc.reset();
            std::string aside;
            if (SetAside(bytes, aside, error))
                Tell("Profile " + m_Path + " could not be read (" + fault + "); it was copied to " + aside +
                     " and this run starts from default settings.");
            else
            {
                m_KeepFile = true;
                Tell("Profile " + m_Path + " could not be read (" + fault + ") nor copied aside (" + error +
                     "); it is left as it is and not saved in this run, which starts from default settings.");
            }
        }
    }
    bool found = static_cast<bool>(m_Doc.document_element());
    if (!found) m_Doc.append_child("profile");
    m_Open = true;
    return found;
}

bool XmlProfile::SetAside(const std::string& bytes, std::string& aside, std::string& error) const
{
    // Numbered from the second on, so that a later corruption never overwrites the
    // copy of an earlier one.
    for (int n = 1; n <= MaxSetAsideCopies; ++n)
    {
        aside = m_Path + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
        if (!platform::FileExists(aside)) return platform::WriteFileWhole(aside, bytes, &error);
    }
    error = "already " + std::to_string(MaxSetAsideCopies) + " copies set aside";
    return false;
}

std::vector<XmlProfile::Notice> XmlProfile::TakeNotices()
{
    std::lock_guard lock(m_Lock);
    return std::exchange(m_Notices, {});
}

bool XmlProfile::WriteFile()
{
    if (m_KeepFile)
    {
        platform::AppendErrorLog("Profile " + m_Path +
                                 " was not saved: the unreadable file is kept as it is.");
        return false;
    }
    std::string error;
    if (!platform::WriteFileWhole(m_Path, DocText(), &error))
    {
        m_SaveError =
            "Profile could not be saved: " + error + ". The file keeps the settings of its last save.";
        platform::AppendErrorLog(m_SaveError);
        return false;
    }
    m_SaveError.clear();
    return true;
}

std::string XmlProfile::DocText() const
{
    std::ostringstream text;
    m_Doc.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

std::string XmlProfile::Text() const
{
    std::lock_guard lock(m_Lock);
    return DocText();
}

bool XmlProfile::Save()
{
    std::lock_guard lock(m_Lock);
    if (!m_Open) return true;
    // A profile kept as it was found (unreadable) was told of at its start, not here.
    const bool saved = WriteFile() || m_KeepFile;
    m_Doc.reset();
    m_Open = false;
    return saved;
}

std::string XmlProfile::SaveError() const
{
    std::lock_guard lock(m_Lock);
    return m_SaveError;
}

void XmlProfile::Reload()
{
    if (!g_Profile) g_Profile = this;
    bool found;
    std::vector<std::string> news;
    {
        std::lock_guard lock(m_Lock);
        found = Open(false);
        for (Notice& n : m_Notices)
            if (!n.Shown)
            {
                news.push_back(n.Text);
                n.Shown = true;
            }
    }
    // The program is running: what this reload found is shown at once.
    for (const std::string& text : news)
        platform::MessageBox(text, "Profile", platform::MB_OK | platform::MB_ICONWARNING);
    // The profile was there a moment ago (we saved it): an empty one now means a
    // plug-in or another program lost it, and the operator hears so. At start-up a
    // missing profile is normal for a new machine and stays quiet.
    if (!found) platform::Beep(platform::BeepKind::Question);
}

bool XmlProfile::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_Open;
}

pugi::xml_node XmlProfile::FindKey(const std::string& section, const std::string& key)
{
    pugi::xml_node s = m_Doc.document_element().child(section.c_str());
    return s ? s.child(key.c_str()) : pugi::xml_node();
}

pugi::xml_node XmlProfile::FindOrCreateKey(const std::string& section, const std::string& key)
{
    if (!IsXmlName(section) || !IsXmlName(key))
    {
        platform::AppendErrorLog("Profile key \"" + section + "/" + key +
                                 "\" is not a valid name; not written.");
        return pugi::xml_node();
    }
    pugi::xml_node root = m_Doc.document_element();
    pugi::xml_node s = root.child(section.c_str());
    if (!s) s = root.append_child(section.c_str());
    pugi::xml_node k = s.child(key.c_str());
    if (!k) k = s.append_child(key.c_str());
    return k;
}

bool XmlProfile::ReadText(const std::string& section, const std::string& key, std::string& text)
{
    pugi::xml_node k = FindKey(section, key);
    if (!k) return false;
    text = k.text().get();
    if (text.empty())
    {
        k.parent().remove_child(k);
        return false;
    }
    return true;
}

int XmlProfile::GetInt(const std::string& section, const std::string& key, int def)
{
    std::lock_guard lock(m_Lock);
    if (!m_Open) return 0;
    std::string text;
    if (!ReadText(section, key, text)) return def;
    int64_t v = platform::LeadingInt(text);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::string XmlProfile::GetString(const std::string& section, const std::string& key, const std::string& def)
{
    std::lock_guard lock(m_Lock);
    if (!m_Open) return " ";
    std::string text;
    if (!ReadText(section, key, text)) return def;
    return text;
}

bool XmlProfile::WriteInt(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool XmlProfile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_Lock);
    if (!m_Open) return false;
    pugi::xml_node k = FindOrCreateKey(section, key);
    if (!k) return false;
    // Replace whatever the key held (several text pieces, comments) by the one value.
    while (k.first_child())
        k.remove_child(k.first_child());
    if (!value.empty()) k.append_child(pugi::node_pcdata).set_value(value.c_str());
    return true;
}
