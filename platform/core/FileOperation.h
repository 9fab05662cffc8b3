#pragma once
// Copies, moves, renames and deletes files and whole folder trees. Copies are named so
// that nothing is overwritten unless asked ("Copy of X.txt", "Copy (1) of X.txt" ...),
// read-only files are deleted only after the operator agrees, and every file lands
// whole: it is written under a temporary name in its folder and renamed into place, so
// a full disk or a crash never leaves half a file under the real name.
//
// The steps raise CFExeption; the public operations catch it and answer false, keeping
// the error's text and code for ErrorText()/ErrorCode() and ShowError(). After a failure
// part of a tree may already be copied or deleted: nothing is rolled back.
//
// Read-only on this system means a file whose owner may not write it (no write bit for
// its owner), whoever runs the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A failure inside a file operation: the system's message for an error code, or a text
// of our own with code 0.
class CFExeption
{
  public:
    explicit CFExeption(int systemCode);
    explicit CFExeption(std::string text);
    // A text of our own that tells of the system's error code.
    CFExeption(std::string text, int systemCode);

    const std::string& Text() const { return m_Text; }
    int Code() const { return m_Code; }

  private:
    std::string m_Text;
    int m_Code = 0;
};

namespace platform
{
class FolderWay;
}

// Raises CFExeption when the folder of a path was not reached: its way passes a symbolic
// link or something that is no folder, or the system's error.
void RaiseWhenUnreached(const platform::FolderWay& way);

// One file written under a temporary name beside its target and put in place whole by
// Commit. Until then the target is untouched; a WholeFile dropped before Commit removes
// its temporary. Every step raises CFExeption with the system's error.
class WholeFile
{
  public:
    WholeFile(const std::string& target, mode_t mode);
    // Below the folder open as root (which the caller keeps open), under the given
    // temporary name beside target, which nothing may hold yet: a record of the run can name
    // the temporary before it exists. Target and temporary are relative to root, and every
    // step reaches them from root one real folder at a time: a folder on the way swapped
    // for a symbolic link fails the step, and nothing is written where the link leads.
    WholeFile(int root, const std::string& target, const std::string& temporary, mode_t mode);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    void Write(const void* data, size_t size);
    // Copies what is left of an open file into this one.
    void CopyFrom(int fd);
    // Flushes the bytes to the disk and closes the temporary (many files may wait for
    // their Commit together without holding a descriptor each).
    void Finish();
    // Finishes when that was not done and puts the file in place: over an existing target
    // when replace is set, else only where nothing of that name stands.
    void Commit(bool replace);
    // Drops a file not put in place: its temporary is closed and removed. True when no
    // temporary of it stands any more (or none was left to drop), false when it still does
    // (its folder cannot be reached, or the system refused the removal). The destructor
    // drops what was not put in place the same way.
    bool Discard();

    const std::string& Target() const { return m_Target; }
    // The temporary's inode and size as Finish left it (0 and -1 before): the file that
    // Commit puts in place.
    uint64_t WrittenInode() const { return m_Inode; }
    int64_t WrittenSize() const { return m_Size; }

  private:
    // Owns the open temporary and gives it the mode asked for, whatever the umask.
    void TakeTemporary(int fd, const std::string& temporary, mode_t mode);
    // True when the temporary is gone.
    bool RemoveTemporary() const;

    int m_Root = -1; // the folder target and temporary are below; -1: they are paths of their own
    std::string m_Target;
    std::string m_Temporary;
    int m_Fd = -1;
    uint64_t m_Inode = 0;
    int64_t m_Size = -1;
};

class FileOperation
{
  public:
    // What CheckPath finds at a path.
    enum PathKind
    {
        PathError = -1,  // something is there but cannot be examined
        PathMissing = 0, // nothing there (or a folder on the way is missing)
        PathFile = 1,
        PathFolder = 2,
    };

    FileOperation() = default;
    virtual ~FileOperation() = default;
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

    // Copies a file, or a folder's contents, to dest. A file copied onto a folder lands in
    // it under its own name, and onto a path where nothing stands under that path; a
    // folder's contents go into dest, which is made when missing. A folder copied into
    // its own parent is a no-op that succeeds.
    bool Copy(const std::string& source, const std::string& dest);
    // Copies as Copy does and removes each source file once its copy stands, then the
    // source tree. Read-only sources are removed without a question.
    bool Move(const std::string& source, const std::string& dest);
    // Deletes a file or a whole folder tree. A read-only file the operator keeps stays
    // with the folders above it, and the delete still succeeds; Cancel stops it with
    // error code 0, which also counts as success.
    bool Delete(const std::string& path);
    // Renames or moves one file or folder within its file system, never over something
    // that already stands at dest.
    bool Rename(const std::string& source, const std::string& dest);

    static int CheckPath(const std::string& path);

    void SetOverwriteMode(bool overwrite) { m_Overwrite = overwrite; }
    void SetAskIfReadOnly(bool ask) { m_AskIfReadOnly = ask; }
    // True once the operator kept a read-only file or cancelled a delete.
    bool Declined() const { return m_Declined; }

    const std::string& ErrorText() const { return m_ErrorText; }
    int ErrorCode() const { return m_ErrorCode; }
    // The last error in a box captioned "Error".
    void ShowError() const;

    // The name a copy gets when its target is taken, in the target's own folder:
    // "X.txt" -> "Copy of X.txt" -> "Copy (1) of X.txt" -> "Copy (2) of X.txt".
    static std::string NameForCopy(const std::string& target);

  protected:
    // The steps a variant of the class may change (the package installer does).
    // Called once the source was found: a destination the variant cannot use raises.
    virtual void CheckDestination(const std::string& dest);
    // What a source that cannot be examined raises: the system's error.
    virtual CFExeption SourceUnexamined(const std::string& source, int error) const;
    // The target of a file copied into a folder; folder ends in '/'.
    virtual std::string TargetInFolder(const std::string& source, const std::string& folder);
    // Copies one file onto target, naming or replacing as the mode asks, and removes the
    // source afterwards when asked.
    virtual void CopyOneFile(const std::string& source, const std::string& target, bool deleteSource);

    // Opens a file to copy from; only a regular file opens (a FIFO or a device would
    // block or never end). Raises with the source's own name in the text.
    static int OpenSource(const std::string& source, struct stat& st);
    // Removes one file, asking first when it is read-only.
    void DeleteOneFile(const std::string& path);

    bool Overwrite() const { return m_Overwrite; }

  private:
    bool Run(const std::string& source, const std::string& dest, bool deleteSource);
    void CopyStep(const std::string& source, const std::string& dest, bool deleteSource);
    void CopyFolder(const std::string& folder, const std::string& dest, bool deleteSource);
    void DeleteStep(const std::string& path);
    bool MayDelete(const std::string& path);
    void Keep(const CFExeption& e);

    std::string m_ErrorText = "No error";
    int m_ErrorCode = 0;
    bool m_AskIfReadOnly = true;
    bool m_Overwrite = false;
    bool m_Declined = false;
    int m_RecursionLimit = -1; // further subfolder descents a copy may make; -1 unlimited
};
