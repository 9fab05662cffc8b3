#include "app/Vexa4Doc.h"

#include <QDBusConnection>
#include <QDBusError>

namespace corvane
{

bool CVexa4Doc::Register(QDBusConnection& bus)
{
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(DocumentPath, this, QDBusConnection::ExportScriptableSlots)) return false;
    return bus.registerService(DocumentService);
}

void CVexa4Doc::LoadGCodeFile(const QString& FileName)
{
    machine_.CloseFile();
    if (!machine_.LoadFile(FileName.toStdString())) AnswerFailure();
}

void CVexa4Doc::CloseFile()
{
    // The engine keeps a running program, and one whose last moves still run: it says so
    // on the status line.
    if (!machine_.CloseFile()) AnswerFailure();
}

// The other program hears what the operator reads on the status line.
void CVexa4Doc::AnswerFailure()
{
    if (calledFromDBus()) sendErrorReply(QDBusError::Failed, QString::fromStdString(machine_.StatusLine()));
}

} // namespace corvane
