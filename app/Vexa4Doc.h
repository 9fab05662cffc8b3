#pragma once
// The automation document "Vexa4.Document": another program asks a running
// Corvane to load or close a G-code file. Offered on the session D-Bus.

#include "app/MachineLink.h"

#include <QDBusContext>
#include <QObject>
#include <QString>

class QDBusConnection;

namespace corvane
{

inline constexpr const char* DocumentService = "Vexa4.Document";
inline constexpr const char* DocumentPath = "/Vexa4/Document";
inline constexpr const char* DocumentInterface = "Vexa4.IVexa4";

class CVexa4Doc : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Vexa4.IVexa4")
  public:
    explicit CVexa4Doc(MachineLink& machine, QObject* parent = nullptr) : QObject(parent), machine_(machine)
    {
    }

    // Registers the service and the object on the connection; false when the bus or
    // the name is not available.
    bool Register(QDBusConnection& bus);

  public slots:
    // Closes the current file, then loads this one. The engine reports on the status
    // line; a load that fails or is refused answers the caller with an error that
    // carries the same text.
    Q_SCRIPTABLE void LoadGCodeFile(const QString& FileName);
    // Closes the current file; refused while a program runs, which the caller hears
    // as an error.
    Q_SCRIPTABLE void CloseFile();

  private:
    void AnswerFailure();

    MachineLink& machine_;
};

} // namespace corvane
