/*
 * Manages settings profiles as plain files in the working folder, where a profile is a ".xml" file
 * and its title is the name without that suffix. ProfileDialog lists the titles, deletes files,
 * opens CreateProfile to add one, and records the choice in Profile.txt. CreateProfile clones a
 * selected profile or writes an empty one. The dialogs share no state but the folder, so the
 * chooser lists it again after each change. RestoreProfile only works out the name of a backup,
 * and its caller reads that through ChosenBackup.
 */
#include "dialogs/ProfileDialogs.h"

#include "platform/core/ProfileBackups.h"
#include "platform/core/Files.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace
{

QString Folder()
{
    return QString::fromStdString(platform::WorkingFolder());
}

QPushButton* Button(const char* id, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(id);
    // Without this a focused button would take over the Enter key. The dialogs make their OK
    // button the default, so Enter means OK wherever the focus is among these buttons.
    b->setAutoDefault(false);
    return b;
}

// Titles of the "*.xml" files of the working folder, sorted.
QStringList ProfileTitles()
{
    QStringList titles;
    const auto files = QDir(Folder()).entryInfoList({"*.xml"}, QDir::Files, QDir::Name);
    // completeBaseName cuts only the last suffix: "a.b.xml" gives "a.b", and adding ".xml" again
    // leads back to the same file.
    for (const QFileInfo& f : files)
        titles << f.completeBaseName();
    // Order by file name and order by title can differ: "a-b.xml" comes before "a.xml", because
    // '-' sorts before '.', but the title "a" comes before "a-b".
    titles.sort();
    return titles;
}

// A name typed by the operator must stay a file in the working folder.
bool IsPlainFileName(const QString& name)
{
    // Separators and the two dot names could lead to another folder, so "../x" is refused, while
    // dots inside a name, as in "a.b", are allowed.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

} // namespace

// Matches anywhere in the title, with case. Only ListProfiles applies it; the clone list in
// CreateProfile shows these titles too.
bool IsHiddenProfile(const QString& title)
{
    return title.contains("Wendrix") || title.contains("Dallowen");
}

// ---- ProfileDialog ----

ProfileDialog::ProfileDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("2130");
    setWindowTitle("文档");
    list_ = new QListWidget(this);
    list_->setObjectName("1002");
    list_->setSortingEnabled(true);
    auto* create = Button("1004", "创建", this);
    auto* remove = Button("1005", "删除", this);
    auto* ok = Button("1", "确定", this);
    ok->setDefault(true);
    auto* cancel = Button("547", "取消", this);

    auto* buttons = new QVBoxLayout;
    for (auto* b : {create, remove, ok, cancel})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("当前文档", this));
    left->addWidget(list_);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &ProfileDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(create, &QPushButton::clicked, this, &ProfileDialog::OnCreate);
    connect(remove, &QPushButton::clicked, this, &ProfileDialog::OnDelete);
    ListProfiles();
}

void ProfileDialog::ListProfiles()
{
    // Counts the titles shown, not the files found, so a folder with nothing but hidden profiles
    // counts as empty in exec.
    count_ = 0;
    list_->clear();
    for (const QString& title : ProfileTitles())
    {
        if (IsHiddenProfile(title)) continue;
        list_->addItem(title);
        ++count_;
    }
    if (list_->count() > 0) list_->setCurrentRow(0);
}

int ProfileDialog::exec()
{
    // Listed again because the folder may have changed since the constructor filled the list.
    ListProfiles();
    if (count_ == 0)
    {
        platform::MessageBox("No Profiles Found..Using empty profile Default.xml", "", platform::MB_OK);
        chosen_ = "Default";
        WriteProfileTxt();
        // QDialog::exec doesn't run on this path, so the result is set by hand to make result()
        // agree with the returned value.
        setResult(1);
        return 1;
    }
    return QDialog::exec();
}

void ProfileDialog::WriteProfileTxt()
{
    // The bare name, no line end; the whole file is replaced.
    const std::string bytes = chosen_.toStdString();
    // A failed write is reported but doesn't stop the caller: the dialog still closes with OK and
    // ChosenProfile still gives the name.
    if (!platform::WriteFileWhole(platform::JoinPath(platform::WorkingFolder(), "Profile.txt"), bytes))
        platform::MessageBox("Couldn't create the file!", "", platform::MB_OK);
}

void ProfileDialog::OnOk()
{
    QListWidgetItem* item = list_->currentItem();
    // With no current row the first one is taken. An empty list, as after deleting the last
    // profile, leaves nothing to choose and ends like Cancel.
    if (!item && list_->count() > 0) item = list_->item(0);
    if (!item) return done(2);
    chosen_ = item->text();
    WriteProfileTxt();
    done(1);
}

void ProfileDialog::OnDelete()
{
    QListWidgetItem* item = list_->currentItem();
    if (!item) return;
    QFile::remove(QDir(Folder()).filePath(item->text() + ".xml"));
    // Refilling the list deletes its items, so item must not be used after this call.
    ListProfiles();
}

void ProfileDialog::OnCreate()
{
    CreateProfile create(nullptr);
    create.exec();
    // The result of the create dialog isn't needed: the list is read from the disk, whatever that
    // dialog did.
    ListProfiles();
}

// ---- CreateProfile ----

CreateProfile::CreateProfile(QWidget* parent) : QDialog(parent)
{
    setObjectName("2136");
    setWindowTitle("创建文档");
    list_ = new QListWidget(this);
    list_->setObjectName("215");
    list_->setSortingEnabled(true);
    name_ = new QLineEdit(this);
    name_->setObjectName("732");
    empty_ = new QCheckBox("默认", this);
    empty_->setObjectName("529");
    auto* ok = Button("1", "确定", this);
    ok->setDefault(true);
    auto* cancel = Button("2", "取消", this);

    auto* grid = new QVBoxLayout(this);
    grid->addWidget(new QLabel("克隆 ", this));
    grid->addWidget(list_);
    grid->addWidget(new QLabel("新文档名称", this));
    grid->addWidget(name_);
    grid->addWidget(new QLabel("不要任何后缀", this));
    grid->addWidget(empty_);
    auto* row = new QHBoxLayout;
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row);

    for (const QString& title : ProfileTitles())
    {
        list_->addItem(title);
        ++count_;
    }
    // No row starts out selected, so a clone is made only from a profile the operator picked.
    list_->setCurrentRow(-1);
    connect(ok, &QPushButton::clicked, this, &CreateProfile::OnOk);
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

void CreateProfile::OnOk()
{
    const QString name = name_->text();
    const QDir folder(Folder());
    const QString target = folder.filePath(name + ".xml");
    QListWidgetItem* item = list_->currentItem();
    // A picked row is cloned only while the box is clear; a ticked box makes an empty profile even
    // if a row is picked. With neither, nothing is written and the dialog just closes.
    if (!empty_->isChecked() && item && item->isSelected())
    {
        // An existing profile of the new name is never replaced; the copy stands whole on
        // the disk or not at all.
        // A name that is no file name here is refused aloud like a copy that cannot be written.
        std::string bytes, why = "\"" + name.toStdString() + "\" is no plain file name";
        // The order matters: the name is tested before the path built from it is used, and an
        // existing target ends the test with no message. Otherwise the source is read and then
        // written, and the step that fails leaves its reason in why for the log.
        if (!IsPlainFileName(name) ||
            (!QFileInfo::exists(target) &&
             (!platform::ReadFileWhole(folder.filePath(item->text() + ".xml").toStdString(), bytes, &why) ||
              !platform::WriteFileWhole(target.toStdString(), bytes, &why))))
        {
            platform::AppendErrorLog("Profile " + name.toStdString() + " not cloned from " +
                                     item->text().toStdString() + ": " + why);
            platform::MessageBox("Couldn't create the file!", "", platform::MB_OK);
        }
    }
    else if (empty_->isChecked())
    {
        // Unlike the clone above, an existing target is reported here, and the file is left as it
        // is.
        if (!IsPlainFileName(name) || QFileInfo::exists(target) ||
            !platform::WriteFileWhole(target.toStdString(), ""))
            platform::MessageBox("Couldn't create the file!", "", platform::MB_OK);
    }
    done(1);
}

// ---- RestoreProfile ----

RestoreProfile::RestoreProfile(const QString& profile, QWidget* parent) : QDialog(parent)
{
    setObjectName("193");
    setWindowTitle("恢复原有设置");
    combo_ = new QComboBox(this);
    combo_->setObjectName("1257");
    auto* ok = Button("1", "恢复", this);
    ok->setDefault(true);
    auto* cancel = Button("2", "取消", this);

    auto* v = new QVBoxLayout(this);
    for (const char* line : {"Corvane keeps a backup of its settings file from each of its last 21 runs.",
                             "Each backup holds the settings as they were when that run started.",
                             "Going back to an older backup returns the settings to that run.",
                             "This repairs a settings file that a crash or a malfunction has damaged.",
                             "Choose how many runs back to go, then press Restore."})
        v->addWidget(new QLabel(line, this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Restore Settings from ", this));
    row->addWidget(combo_);
    row->addWidget(new QLabel("program runs before.", this));
    v->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    // The real numbers found, oldest first; at most the newest 25 are offered.
    auto numbers =
        platform::ListProfileBackups(std::filesystem::path(platform::WorkingFolder()), profile.toStdString());
    // The list runs from oldest to newest, so the surplus is cut from the front: of 30 backups the
    // first 5 go.
    if (numbers.size() > 25) numbers.erase(numbers.begin(), numbers.end() - 25);
    const int count = int(numbers.size());
    for (int k = 0; k < count; ++k)
    {
        // Both lists grow in the same step, so a combo index is also an index into names_. The
        // label counts back from the newest: backups 4, 7 and 9 are shown as 3, 2 and 1.
        names_ << QString("%1.xb%2").arg(profile).arg(numbers[size_t(k)]);
        combo_->addItem(QString(" %1 ").arg(count - k));
    }
    if (count > 0) combo_->setCurrentIndex(0);

    connect(ok, &QPushButton::clicked, this,
            [this]
            {
                // Taken only on Restore, so after Cancel it is still -1. An empty combo box also
                // gives -1.
                chosen_ = combo_->currentIndex();
                done(1);
            });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

QString RestoreProfile::ChosenBackup() const
{
    // The range test turns -1 into an empty name, so the caller can tell that there is nothing to
    // restore.
    return chosen_ >= 0 && chosen_ < names_.size() ? names_[chosen_] : QString();
}
