#pragma once
// Probe's four modal dialogs on Qt Widgets; their controls carry their ids as
// object names. Boxes they show go through the host.

#include "MenuHandler.h"

#include <QObject>

namespace probe
{

class QtProbeDialogs : public ProbeDialogs
{
  public:
    explicit QtProbeDialogs(const ProbeHost& host) : Host(host) {}
    bool ScanSettings(ProbeSettings& s, double& grid) override;
    bool OkayToMove(const ProbeHost& host) override;
    bool Center(double& x, double& y, double radius) override;
    // Queued behind the host's button (queued on the same thread before it).
    void AfterHostButtons(std::function<void()> work) override;
    // "Configure Sequence Routines", the plug-in's Config.
    void MainConfig();

  private:
    const ProbeHost& Host;
    QObject Queue; // work queued on it goes with the dialogs
};

} // namespace probe
