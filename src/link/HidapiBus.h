#pragma once
// USB HID devices on Linux. hidapi (hidraw backend) enumerates the hidraw nodes; the
// transport then opens the node itself, so that its thread can poll(2) the device
// together with its wake-up event: hidapi's own read can only be given a timeout, not
// be woken, and its hidraw backend cannot read indexed strings. String number 4 is
// taken from sysfs, where the USB core publishes the strings that the device's
// descriptors name (manufacturer, product, serial, configuration, interface).
//
// Reports are translated to the 64-byte form of HidBus.h: the amplifier uses no
// numbered reports, so hidraw reads return the report without the ID byte (the 0 is
// put back in front), and writes take byte 0 as the report ID, as hidapi's do.
#include "link/HidBus.h"

namespace kr
{
class HidapiBus : public HidBus
{
public:
    HidapiBus();

    /** The hidraw nodes in hidapi's (udev's) order, each path once, with their IDs. */
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override;
};

namespace hidraw
{
/** String number `index` of the USB device that a HID device belongs to, given the HID
    device's sysfs directory (e.g. the resolved /sys/class/hidraw/hidraw0/device). Looks
    the index up in the USB device's descriptors and reads the sysfs attribute that holds
    that string. Empty when the device is not on USB or no descriptor names the index. */
std::string usbString (const std::string& hidSysfsDir, int index);
} // namespace hidraw
} // namespace kr
