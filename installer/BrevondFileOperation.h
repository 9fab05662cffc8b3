#pragma once
// The installer's own file operations: a package copied into Corvane's folders is checked
// first and installed under the name Corvane looks for, always over what stood there, and
// never as a "Copy of" file.

#include "installer/ScreenSetPackage.h"
#include "platform/core/FileOperation.h"
#include "platform/core/PackageRules.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace brevond
{

// The kinds of package and where they go are the rules the record of an install is held
// to as well.
using platform::InstalledName;
using platform::KindOfPackage;
using platform::PackageKind;

class CBrevondFileOperation : public FileOperation
{
  public:
    // The package it installs, as its errors name it.
    CBrevondFileOperation(std::string package, PackageKind kind) : m_Package(std::move(package)), m_Kind(kind)
    {
    }

    // The plug-in library written, or the folder a screen set went into.
    const std::string& InstalledFile() const { return m_InstalledFile; }
    // The files a screen set replaced, each with the backup that keeps its old bytes.
    const std::vector<KeptFile>& Kept() const { return m_Kept; }
    // What an install that stands left of what it no longer needs (a plug-in's old library's
    // backup, its record), with what the operator can do; empty when nothing is left.
    const std::string& Left() const { return m_Left; }

  protected:
    void CheckDestination(const std::string& dest) override;
    CFExeption SourceUnexamined(const std::string& source, int error) const override;
    std::string TargetInFolder(const std::string& source, const std::string& folder) override;
    void CopyOneFile(const std::string& source, const std::string& target, bool deleteSource) override;

  private:
    void InstallPlugIn(const std::string& source, int fd, const struct stat& st, const std::string& target);

    std::string m_Package;
    PackageKind m_Kind;
    std::string m_InstalledFile;
    std::vector<KeptFile> m_Kept;
    std::string m_Left;
};

} // namespace brevond
