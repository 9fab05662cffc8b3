#pragma once
// The motion-driver device interface: devices register under an interface id,
// the engine finds one by that id, opens it and talks to it with control codes
// whose requests complete asynchronously, as it would with a kernel driver.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform
{

// The interface id the motion driver registers.
inline constexpr const char* MotionDriverInterface = "{7552F037-3D43-49CC-97B0-E5820C66330B}";

// The motion driver's control codes (device type 0x22).
enum MotionDriverControl : uint32_t
{
    CtlDriverValue = 0x222094, // 8 bytes in and out: 0 handshake (reply 300 or 999), else a kernel frequency
    CtlShareBlock = 0x222086,  // out: the whole driver block, lent to the driver
    CtlShareBuffer = 0x22208A, // out: the 128,000-byte second buffer
    CtlStartKernel = 0x222014, // out: 8 bytes, first int32 0 on success
    CtlStopTimer = 0x222004,   // 512 bytes in, 512 out
};

// Error codes of OpenDeviceByInterface.
enum DeviceError : int
{
    DeviceErrorNone = 0,
    DeviceErrorNotFound = 87,
    DeviceErrorNoMemory = 8,
    DeviceErrorBadRequest = 1,
};

// One asynchronous request: the device completes it, possibly later and from
// another thread; the caller may wait for it or never look.
class DeviceRequest
{
  public:
    void Complete(bool ok, size_t bytes);
    void Reset();
    // True once completed; waits up to timeoutMs (negative: forever).
    bool Wait(int timeoutMs = -1);
    bool Succeeded() const;
    size_t BytesReturned() const;

  private:
    mutable std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Ok = false;
    size_t Bytes = 0;
};

class Device
{
  public:
    virtual ~Device() = default;
    // Issues a control code. False when the device refuses it at once; otherwise
    // the request completes (now or later) with its result.
    virtual bool Control(uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                         DeviceRequest& request) = 0;
};

using DeviceOpener = std::function<std::shared_ptr<Device>()>;

// Registers a device under an interface id; several devices of one interface are
// numbered in the order they register. Returns a token for unregistering.
int RegisterDevice(const std::string& interfaceId, DeviceOpener open);
void UnregisterDevice(int token);

// Opens device number index of the interface: null with error 87 when there is
// none, or the opener's refusal.
std::shared_ptr<Device> OpenDeviceByInterface(const std::string& interfaceId, int index, int& error);

} // namespace platform
