/*
 * Lets a caller wait for a device's asynchronous answer, and finds devices by interface id and
 * position. A DeviceRequest carries the result from the completing thread to the waiting one under
 * its own lock. The registry keeps openers, not devices, so a device is obtained only when
 * OpenDeviceByInterface runs its opener.
 */
#include "platform/core/MotionDevice.h"

#include <algorithm>
#include <vector>

namespace platform
{

void DeviceRequest::Complete(bool ok, size_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Done = true;
        Ok = ok;
        Bytes = bytes;
    }
    Changed.notify_all();
}

// Needed before a request is used again; otherwise Wait returns at once with the previous result.
void DeviceRequest::Reset()
{
    std::lock_guard<std::mutex> guard(Lock);
    Done = Ok = false;
    Bytes = 0;
}

bool DeviceRequest::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(Lock);
    // Testing Done covers a completion that came before the wait, as well as spurious wake-ups. A
    // timeout of 0 just polls.
    if (timeoutMs < 0)
        Changed.wait(guard, [this] { return Done; });
    else
        Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return Done; });
    return Done;
}

bool DeviceRequest::Succeeded() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Done && Ok;
}

size_t DeviceRequest::BytesReturned() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Bytes;
}

namespace
{
struct Registration
{
    int Token;
    std::string InterfaceId;
    DeviceOpener Open;
};

// Built on first use, so static initialisers elsewhere can register devices in any order.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}
std::vector<Registration>& Registry()
{
    static std::vector<Registration> registry;
    return registry;
}
int NextToken = 1;
} // namespace

int RegisterDevice(const std::string& interfaceId, DeviceOpener open)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().push_back({NextToken, interfaceId, std::move(open)});
    return NextToken++;
}

void UnregisterDevice(int token)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& r = Registry();
    r.erase(std::remove_if(r.begin(), r.end(), [token](const Registration& x) { return x.Token == token; }),
            r.end());
}

std::shared_ptr<Device> OpenDeviceByInterface(const std::string& interfaceId, int index, int& error)
{
    DeviceOpener open;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        int n = 0;
        // n advances only on a matching id, so index 1 means the second device of this interface,
        // whatever others stand between.
        for (const Registration& r : Registry())
            if (r.InterfaceId == interfaceId && n++ == index) open = r.Open;
    }
    // The error stays 87 unless a device comes back, also when the opener returns null. The opener
    // runs outside the lock, so it may use the registry.
    error = DeviceErrorNotFound;
    if (!open) return nullptr;
    std::shared_ptr<Device> device = open();
    if (device) error = DeviceErrorNone;
    return device;
}

} // namespace platform
