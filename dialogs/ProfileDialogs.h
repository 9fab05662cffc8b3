#pragma once
// The profile dialogs: the chooser that start-up shows when the command line names
// no profile, the create dialog it opens, and the restore dialog that lists the
// backups of the current profile. File names are relative to the working folder.
// Results keep Corvane's numbers: 1 for OK, 2 for Cancel.

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;
class QLineEdit;
class QCheckBox;
class QComboBox;

class ProfileDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit ProfileDialog(QWidget* parent = nullptr);
    // With no profile to list, answers OK at once with "Default", never showing.
    int exec() override;
    void reject() override { done(2); }
    QString ChosenProfile() const { return chosen_; }
    int ProfileCount() const { return count_; }

  private:
    void ListProfiles();
    void OnOk();
    void OnCreate();
    void OnDelete();
    void WriteProfileTxt();

    QListWidget* list_;
    int count_ = 0;
    QString chosen_;
};

class CreateProfile : public QDialog
{
    Q_OBJECT
  public:
    explicit CreateProfile(QWidget* parent = nullptr);
    QListWidget* CloneList() const { return list_; }
    void reject() override { done(2); }

  private:
    void OnOk();

    QListWidget* list_;
    QLineEdit* name_;
    QCheckBox* empty_;
    int count_ = 0;
};

class RestoreProfile : public QDialog
{
    Q_OBJECT
  public:
    explicit RestoreProfile(const QString& profile, QWidget* parent = nullptr);
    int ChosenIndex() const { return chosen_; }
    // The backup file name for the chosen entry; empty when nothing is chosen.
    QString ChosenBackup() const;
    const QStringList& BackupNames() const { return names_; }
    void reject() override { done(2); }

  private:
    QComboBox* combo_;
    QStringList names_; // entry k names the backup of combo entry k
    int chosen_ = -1;
};

// The text of the profiles' names that the chooser hides.
bool IsHiddenProfile(const QString& title);
