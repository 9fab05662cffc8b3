#include "app/Vexa4Doc.h"

#include <QDBusConnection>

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
    machine_.LoadFile(FileName.toStdString());
}

void CVexa4Doc::CloseFile()
{
    machine_.CloseFile();
}

} // namespace corvane
